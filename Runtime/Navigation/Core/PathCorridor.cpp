/*
 * Maintains the list of polygons an agent walks through, with its position in the first and its
 * target in the last. Init must provide the storage before a path can be held; Reset or
 * SetCorridor then fills it. Small moves at either end walk the mesh surface and splice the
 * visited polygons into the list, so no new path search is needed. Two optimisers replace the
 * front of the list with a shorter stretch, and steering corners are derived from the list on
 * demand. An empty list turns the moves and optimisers into no-ops.
 */
#include "Runtime/Navigation/Core/PathCorridor.h"

#include <cstring>

#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Runtime/Navigation/Core/NavMeshMemory.h"

using namespace navmath;

namespace
{
// Compared with a squared distance, so it stands for 0.01 units.
constexpr float kCornerDropDistSqr = 1e-4f;
constexpr int kMaxMoveVisited = 16;
constexpr int kMaxRayVisited = 32;
// Together with the result limit below, this keeps the topology search local and cheap enough to
// repeat often.
constexpr int kTopologyIterations = 8;
constexpr int kTopologyResult = 8;

// The furthest polygon the two lists share, scanning the path from its end
// and, for each, the visited list from its end.
bool FurthestCommon(const NavMeshPolyRef* path, int npath, const NavMeshPolyRef* visited, int nvisited,
                    int* pathIndex, int* visitedIndex)
{
    // The path index takes priority over the visited index, and the outputs are written only when
    // a match is found.
    for (int i = npath - 1; i >= 0; --i)
        for (int j = nvisited - 1; j >= 0; --j)
            if (path[i] == visited[j])
            {
                *pathIndex = i;
                *visitedIndex = j;
                return true;
            }
    return false;
}
}  // namespace

// Rebuilds the front after the agent has moved; visited runs from the old polygon to the new one.
// It is copied in reverse because the corridor must start where the agent now is: path 1 2 3 4
// with visited 1 2 5 shares 2 and becomes 5 2 3 4. If nothing is shared, the path stays as it was.
int NavMergeCorridorStartMoved(NavMeshPolyRef* path, int npath, int maxPath, const NavMeshPolyRef* visited,
                               int nvisited)
{
    int fp = -1, fv = -1;
    if (!FurthestCommon(path, npath, visited, nvisited, &fp, &fv))
        return npath;
    // visited[fv] (== path[fp]) up to the last visited polygon replace path[0..fp].
    const int req = nvisited - fv;
    const int orig = fp + 1 < npath ? fp + 1 : npath;
    int size = npath - orig > 0 ? npath - orig : 0;
    // When space runs out, polygons are cut from the target end, since the agent needs the near
    // ones first.
    if (req + size > maxPath)
        size = maxPath - req;
    // The tail must move before the front is written, or a longer front would overwrite it.
    if (size > 0)
        std::memmove(path + req, path + orig, size_t(size) * sizeof(NavMeshPolyRef));
    for (int i = 0; i < req; ++i)
        path[i] = visited[nvisited - 1 - i];
    return req + size;
}

// Rebuilds the end after the target has moved; visited starts at the old last polygon and keeps
// its order. Path 1 2 3 4 with visited 4 3 7 is cut after 3 and becomes 1 2 3 7; with visited 4 3
// 2 it shrinks to 1 2.
int NavMergeCorridorEndMoved(NavMeshPolyRef* path, int npath, int maxPath, const NavMeshPolyRef* visited,
                             int nvisited)
{
    // The cut comes at the first path polygon the move passed through: a
    // target moved back along the path shortens it instead of leaving a loop
    // out to the old end and back, which the straight path would follow.
    int fp = -1, fv = -1;
    for (int i = 0; i < npath && fp < 0; ++i)
        for (int j = nvisited - 1; j >= 0; --j)
            if (path[i] == visited[j])
            {
                fp = i;
                fv = j;
                // Leaves only the inner loop; the outer one stops because fp is now set.
                break;
            }
    if (fp < 0)
        return npath;
    const int ppos = fp + 1;
    const int vpos = fv + 1;
    int count = nvisited - vpos;
    if (count > maxPath - ppos)
        count = maxPath - ppos;
    if (count > 0)
        std::memcpy(path + ppos, visited + vpos, size_t(count) * sizeof(NavMeshPolyRef));
    return ppos + (count > 0 ? count : 0);
}

// Replaces the polygons before the furthest shared one with the visited route to it. Unlike the
// merge after a move, visited runs in path order here and is not reversed: path 1 2 3 4 5 with
// visited 1 6 4 becomes 1 6 4 5.
int NavMergeCorridorStartShortcut(NavMeshPolyRef* path, int npath, int maxPath, const NavMeshPolyRef* visited,
                                  int nvisited)
{
    int fp = -1, fv = -1;
    if (!FurthestCommon(path, npath, visited, nvisited, &fp, &fv))
        return npath;
    const int req = fv;
    // The shared polygon is the first one visited, so there is no new stretch to put in front.
    if (req <= 0)
        return npath;
    const int orig = fp;
    int size = npath - orig > 0 ? npath - orig : 0;
    if (req + size > maxPath)
        size = maxPath - req;
    if (size > 0)
        std::memmove(path + req, path + orig, size_t(size) * sizeof(NavMeshPolyRef));
    std::memcpy(path, visited, size_t(req) * sizeof(NavMeshPolyRef));
    return req + size;
}

PathCorridor::~PathCorridor()
{
    NavMeshFree(m_Path);
}

bool PathCorridor::Init(const TiledNavMesh* mesh, int maxPath)
{
    // Dropping the old buffer and zeroing the counts first lets Init be called again, and leaves
    // an empty corridor if it fails. The mesh is only referenced, not owned, so it must outlive
    // the corridor.
    NavMeshFree(m_Path);
    m_Path = nullptr;
    m_PathCount = m_MaxPath = 0;
    m_Mesh = mesh;
    if (maxPath <= 0)
        return false;
    m_Path = static_cast<NavMeshPolyRef*>(NavMeshAllocate(sizeof(NavMeshPolyRef) * size_t(maxPath), 4));
    if (!m_Path)
        return false;
    // Set only once the buffer exists, because Reset and SetCorridor rely on it before they write
    // to the path.
    m_MaxPath = maxPath;
    return true;
}

// Collapses the corridor to a single polygon with the target at the position. Without storage it
// stays empty and is not marked valid.
void PathCorridor::Reset(NavMeshPolyRef ref, const float* pos)
{
    Copy(m_Pos, pos);
    Copy(m_Target, pos);
    m_PathCount = 0;
    m_Flags = 0;
    if (m_MaxPath > 0)
    {
        m_Path[0] = ref;
        m_PathCount = 1;
        m_Flags = kValid;
    }
    SetCurrent();
}

void PathCorridor::SetPos(const float* p)
{
    // The path is left alone, so the caller must keep the position within the first polygon.
    Copy(m_Pos, p);
}

// The position is not changed, so the new path has to start at the polygon that holds it. A path
// longer than the storage loses its far end.
void PathCorridor::SetCorridor(const float* target, const NavMeshPolyRef* path, int count, bool partial)
{
    Copy(m_Target, target);
    if (count > m_MaxPath)
        count = m_MaxPath;
    if (count < 0)
        count = 0;
    if (count > 0 && path != m_Path)
        std::memmove(m_Path, path, size_t(count) * sizeof(NavMeshPolyRef));
    m_PathCount = count;
    m_Flags = (count > 0 ? uint32_t(kValid) : 0u) | (partial ? uint32_t(kPartial) : 0u);
}

NavMeshStatus PathCorridor::FindCorners(float* cornerVerts, uint8_t* cornerFlags, NavMeshPolyRef* cornerPolys,
                                        int* cornerCount, int maxCorners, const NavMeshQuery& query) const
{
    *cornerCount = 0;
    // An empty corridor is not an error: it yields success with no corners.
    if (m_PathCount == 0)
        return kNavMeshSuccess;
    int n = 0;
    const NavMeshStatus status = query.FindStraightPath(m_Pos, m_Target, m_Path, m_PathCount, cornerVerts, cornerFlags,
                                                        cornerPolys, &n, maxCorners);
    // The count was zeroed at the start, so a caller sees no corners after a failure.
    if (NavMeshStatusFailed(status))
        return status;
    // Points the agent already stands on say nothing about where to steer,
    // but the start of an off-mesh connection must stay: it triggers the traversal.
    int drop = 0;
    while (drop < n && !(cornerFlags[drop] & kNavMeshStraightPathOffMeshConnection) &&
           Dist2DSqr(cornerVerts + drop * 3, m_Pos) <= kCornerDropDistSqr)
        ++drop;
    if (drop > 0)
    {
        n -= drop;
        // The arrays shift together so that an index still means the same corner in each; source
        // and destination may overlap, hence memmove.
        std::memmove(cornerVerts, cornerVerts + drop * 3, sizeof(float) * 3 * size_t(n));
        std::memmove(cornerFlags, cornerFlags + drop, size_t(n));
        if (cornerPolys)
            std::memmove(cornerPolys, cornerPolys + drop, sizeof(NavMeshPolyRef) * size_t(n));
    }
    // Beyond an off-mesh connection the straight path means nothing yet.
    for (int i = 0; i < n; ++i)
        if (cornerFlags[i] & kNavMeshStraightPathOffMeshConnection)
        {
            // The connection's own corner is kept as the last one, as it is where the traversal
            // begins.
            n = i + 1;
            break;
        }
    *cornerCount = n;
    // Only the partial-result detail is passed on; other detail bits of the straight path query
    // are dropped.
    return kNavMeshSuccess | (status & kNavMeshPartialResult);
}

void PathCorridor::MovePosition(const float* npos, NavMeshQuery& query, const NavMeshQueryFilter& filter)
{
    if (m_PathCount == 0)
        return;
    // Height is not compared, so a change in y alone does not move the agent.
    if (npos[0] == m_Pos[0] && npos[2] == m_Pos[2])
        return;
    float result[3];
    NavMeshPolyRef visited[kMaxMoveVisited];
    int nvisited = 0;
    const NavMeshStatus status =
        query.MoveAlongSurface(m_Path[0], m_Pos, npos, filter, result, visited, &nvisited, kMaxMoveVisited);
    if (NavMeshStatusFailed(status))
    {
        Invalidate();
        return;
    }
    // The merge has to come before the height query, because only then is the first polygon the
    // one the move ended in.
    m_PathCount = NavMergeCorridorStartMoved(m_Path, m_PathCount, m_MaxPath, visited, nvisited);
    // Preset with the moved height, so that value is kept if the query writes none. The status is
    // deliberately not needed.
    float h = result[1];
    query.GetPolyHeight(m_Path[0], result, &h);
    result[1] = h;
    Copy(m_Pos, result);
}

void PathCorridor::MoveTargetPosition(const float* npos, NavMeshQuery& query, const NavMeshQueryFilter& filter)
{
    if (m_PathCount == 0)
        return;
    if (npos[0] == m_Target[0] && npos[2] == m_Target[2])
        return;
    float result[3];
    NavMeshPolyRef visited[kMaxMoveVisited];
    int nvisited = 0;
    // Mirrors MovePosition from the other end: the walk starts in the last polygon, and the merge
    // makes the polygon reached the new last one.
    const NavMeshStatus status = query.MoveAlongSurface(m_Path[m_PathCount - 1], m_Target, npos, filter, result,
                                                        visited, &nvisited, kMaxMoveVisited);
    if (NavMeshStatusFailed(status))
    {
        Invalidate();
        return;
    }
    m_PathCount = NavMergeCorridorEndMoved(m_Path, m_PathCount, m_MaxPath, visited, nvisited);
    float h = result[1];
    query.GetPolyHeight(m_Path[m_PathCount - 1], result, &h);
    result[1] = h;
    Copy(m_Target, result);
}

void PathCorridor::OptimizePathVisibility(const float* next, NavMeshQuery& query, const NavMeshQueryFilter& filter)
{
    if (m_PathCount == 0)
        return;
    float t = 0, normal[3];
    NavMeshPolyRef visited[kMaxRayVisited];
    int nvisited = 0;
    const NavMeshStatus status =
        query.Raycast(m_Path[0], m_Pos, next, filter, &t, normal, nullptr, visited, &nvisited, kMaxRayVisited);
    // The corridor is still usable without the shortcut, so a failed ray does not invalidate it.
    if (NavMeshStatusFailed(status))
        return;
    // Only a ray that practically reaches the point may replace the front; one stopped by a wall
    // has not shown a way through. A single visited polygon offers nothing to shorten.
    if (nvisited > 1 && t > 0.99f)
        m_PathCount = NavMergeCorridorStartShortcut(m_Path, m_PathCount, m_MaxPath, visited, nvisited);
}

bool PathCorridor::OptimizePathTopology(NavMeshQuery& query, const NavMeshQueryFilter& filter)
{
    // With fewer than three polygons there is no intermediate one to route around.
    if (m_PathCount < 3)
        return false;
    NavMeshPolyRef res[kTopologyResult];
    int nres = 0;
    // The search state lives in the query between these three calls, so the query must not be in
    // the middle of another sliced search.
    query.InitSlicedFindPath(m_Path[0], m_Path[m_PathCount - 1], m_Pos, m_Target, filter);
    query.UpdateSlicedFindPath(kTopologyIterations, nullptr);
    // Eight iterations will often not reach the target, so the current corridor is passed in to
    // obtain a partial route that can be joined to it.
    const NavMeshStatus status =
        query.FinalizeSlicedFindPathPartial(m_Path, m_PathCount, res, &nres, kTopologyResult);
    if (NavMeshStatusSucceeded(status) && nres > 0)
    {
        m_PathCount = NavMergeCorridorStartShortcut(m_Path, m_PathCount, m_MaxPath, res, nres);
        return true;
    }
    return false;
}

// Cuts the corridor up to and including the connection and puts the position at its far end. Path
// 1 2 9 3 4 with connection 9 becomes 3 4, and refs receives 2 and 9; refs may be null but
// otherwise needs room for two.
bool PathCorridor::MoveOverOffMeshConnection(NavMeshPolyRef offMeshRef, NavMeshPolyRef* refs, float* startPos,
                                             float* endPos)
{
    NavMeshPolyRef prevRef = 0;
    int index = -1;
    for (int i = 0; i < m_PathCount; ++i)
    {
        if (m_Path[i] == offMeshRef)
        {
            index = i;
            break;
        }
        prevRef = m_Path[i];
    }
    if (index < 0 || !m_Mesh)
        return false;
    // Fetched before the path is touched, so a failure leaves the corridor unchanged. The
    // preceding polygon, 0 if the connection comes first, is passed along with the connection to
    // identify the direction of travel.
    const NavMeshStatus status = m_Mesh->GetOffMeshConnectionPolyEndPoints(prevRef, offMeshRef, startPos, endPos);
    if (NavMeshStatusFailed(status))
        return false;
    const int next = index + 1;
    // If the connection was the last polygon, nothing is moved and the corridor ends up empty.
    std::memmove(m_Path, m_Path + next, sizeof(NavMeshPolyRef) * size_t(m_PathCount - next));
    m_PathCount -= next;
    if (refs)
    {
        refs[0] = prevRef;
        refs[1] = offMeshRef;
    }
    Copy(m_Pos, endPos);
    return true;
}

/*
 * Moves a crowd of agents over a navigation mesh, one frame per Update. Calls between frames
 * mostly record state: agent slots, obstacles and move requests. Update turns requests into path
 * corridors, builds a grid for neighbour lookups, then runs four stages split over jobs, with
 * serial steps between them for work that touches shared data. Inside a stage each job has its own
 * query objects and writes only its own agents, reading the others' positions and velocities from
 * a snapshot. Neighbour ids count places in the frame's active lists, agents first and obstacles
 * after them, and are not slot indices. Init has to succeed before agents are added.
 */
#include "Runtime/Navigation/Core/CrowdManager.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Runtime/Navigation/Core/NavMeshMemory.h"

using namespace navmath;

namespace
{
constexpr int kNavQueryNodes = 512;
constexpr int kPathQueueNodes = 4096;
// Upper limit on the grid ids one agent looks at per frame.
constexpr int kMaxGridIds = 64;
constexpr int kMaxIterCorners = 3;
constexpr int kMoveTargetVisited = 16;
constexpr int kReplaceRayPolys = 32;
constexpr int kCollisionPasses = 4;
// In seconds of walking; UpdateTopology adds up dt against it.
constexpr float kTopologyInterval = 0.5f;
constexpr float kCollisionResolveFactor = 0.7f;
constexpr float kSeparationFactor = 0.7f;
constexpr float kCornerShortcutDist = 0.01f;
// In agent radii. It sets the distance at which a connection is taken and also limits the approach
// phase of the traversal.
constexpr float kOffMeshTriggerRadii = 2.25f;
constexpr float kSeparationRadii = 2.5f;
// In seconds. BuildGrid and FindNeighbours stretch their boxes by the same two seconds, written
// there as a literal 2, so these numbers have to change together.
constexpr float kNeighbourHorizon = 2.0f;
constexpr int kTimerMoveRequests = 6;
constexpr int kTimerProximityGrid = 4;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float Length2D(const float* v) { return std::sqrt(v[0] * v[0] + v[2] * v[2]); }
float Dot2D(const float* a, const float* b) { return a[0] * b[0] + a[2] * b[2]; }

// Picks an entry of the three-value factor tables: 0 for equal priority, 1 when the other's number
// is larger, 2 when it is smaller. With tables such as {0.5, 1, 0}, an agent of priority 50
// meeting one of 60 takes the whole correction, and the one of 60 takes none. The smaller number
// gives way.
int PriorityFactorIndex(int own, int other)
{
    return other == own ? 0 : (other > own ? 1 : 2);
}

// Elements move by raw byte copy and the old array is freed without destructors, so T must
// tolerate that, and pointers into the array do not survive. The part past oldCount is
// uninitialised for the caller to fill. On failure the old array is left as it was.
template <typename T>
bool GrowArray(T*& array, int oldCount, int newCount)
{
    T* grown = static_cast<T*>(NavMeshAllocate(sizeof(T) * size_t(newCount), 16));
    if (!grown)
        return false;
    if (array && oldCount > 0)
        std::memcpy(static_cast<void*>(grown), array, sizeof(T) * size_t(oldCount));
    NavMeshFree(array);
    array = grown;
    return true;
}

void ClearAgentMotion(CrowdAgent& ag)
{
    ag.neiCount = 0;
    ag.cornerCount = 0;
    Set(ag.disp, 0, 0, 0);
    Set(ag.dvel, 0, 0, 0);
    Set(ag.vel, 0, 0, 0);
    Set(ag.nvel, 0, 0, 0);
    Set(ag.prevPos, 0, 0, 0);
    ag.desiredSpeed = 0;
    ag.topologyOptTime = 0;
    // Negative means not known: GetRemainingDistance then computes the distance and does not
    // return this value.
    ag.remainingDistance = -1.0f;
}
}  // namespace

CrowdManager::CrowdManager()
{
    for (int i = 0; i < kAvoidanceParamCount; ++i)
        m_AvoidanceParams[i] = ObstacleAvoidanceParams::ForType(i);
}

CrowdManager::~CrowdManager()
{
    // The agents were built in place inside the blocks, so their destructors are called by hand,
    // and before the blocks they live in are freed.
    for (int i = 0; i < m_AgentCapacity; ++i)
        m_Agents[i]->~CrowdAgent();
    for (int b = 0; b < m_AgentBlockCount; ++b)
        NavMeshFree(m_AgentBlocks[b]);
    NavMeshFree(m_AgentBlocks);
    NavMeshFree(m_Agents);
    NavMeshFree(m_Filters);
    NavMeshFree(m_Traversals);
    NavMeshFree(m_ActiveAgents);
    NavMeshFree(m_Obstacles);
    NavMeshFree(m_ObstacleActive);
    NavMeshFree(m_ActiveObstacles);
    NavMeshFree(m_Requests);
    NavMeshFree(m_Traversed);
    NavMeshFree(m_SnapshotPos);
    NavMeshFree(m_SnapshotVel);
    NavMeshFree(m_SnapshotShape);
    if (m_Grid)
    {
        m_Grid->~ProximityGrid();
        NavMeshFree(m_Grid);
    }
    NavMeshQuery::Destroy(m_NavQuery);
    for (NavMeshQuery*& q : m_JobQueries)
        NavMeshQuery::Destroy(q);
    NavMeshFree(m_AvoidanceQueries);
}

bool CrowdManager::Init(float maxAgentRadius, const TiledNavMesh* mesh)
{
    // m_Mesh is set before the allocations below, so a second call is refused even when the first
    // one failed part way.
    if (m_Mesh || !mesh)
        return false;
    m_Mesh = mesh;
    m_MaxAgentRadius = maxAgentRadius;
    // Search extents for finding an agent's polygon. A largest radius of 0.5 gives 1.0 along x and
    // z and 0.75 along y.
    Set(m_Ext, maxAgentRadius * 2.0f, maxAgentRadius * 1.5f, maxAgentRadius * 2.0f);
    if (!m_SchedulerSet)
        m_Scheduler = GetJobScheduler();
    if (!m_PathQueue.Init(mesh, kMaxPath, kPathQueueNodes))
        return false;
    m_NavQuery = NavMeshQuery::Create(mesh, kNavQueryNodes);
    if (!m_NavQuery)
        return false;
    for (NavMeshQuery*& q : m_JobQueries)
    {
        // One query per job group, made with a node count of 0. The stages use them for corners,
        // boundaries and raycasts; path searches go through the path queue and topology
        // optimisation through m_NavQuery.
        q = NavMeshQuery::Create(mesh, 0);
        if (!q)
            return false;
    }
    m_AvoidanceQueries =
        static_cast<ObstacleAvoidanceQuery*>(NavMeshAllocate(sizeof(ObstacleAvoidanceQuery) * kMaxJobQueries, 16));
    if (!m_AvoidanceQueries)
        return false;
    for (int i = 0; i < kMaxJobQueries; ++i)
        new (&m_AvoidanceQueries[i]) ObstacleAvoidanceQuery();
    void* grid = NavMeshAllocate(sizeof(ProximityGrid), 16);
    if (!grid)
        return false;
    // The grid object has to exist before RebuildGrid sizes it, and RebuildGrid needs the agent
    // capacity, hence this order.
    m_Grid = new (grid) ProximityGrid();
    return GrowAgents(kInitialCapacity) && RebuildGrid();
}

// The source is not remembered here. It goes to the queries that exist at the time of the call, so
// it has to be set after Init.
void CrowdManager::SetHeightSource(const NavHeightSource* source)
{
    if (m_NavQuery)
        m_NavQuery->SetHeightSource(source);
    for (NavMeshQuery* q : m_JobQueries)
        if (q)
            q->SetHeightSource(source);
    if (NavMeshQuery* q = m_PathQueue.GetQuery())
        q->SetHeightSource(source);
}

// Agents live in blocks that never move; m_Agents only points into them, so a CrowdAgent pointer
// stays good across a growth. The arrays that run parallel to it, such as filters and traversals,
// are reallocated and do move.
bool CrowdManager::GrowAgents(int capacity)
{
    const int old = m_AgentCapacity;
    const int added = capacity - old;
    if (added <= 0)
        return true;
    CrowdAgent* block = static_cast<CrowdAgent*>(NavMeshAllocate(sizeof(CrowdAgent) * size_t(added), 16));
    if (!block)
        return false;
    // When one of these fails, those that already grew stay larger while m_AgentCapacity keeps its
    // old value. The next attempt copies the old count again, so no entry in use is lost.
    if (!GrowArray(m_AgentBlocks, m_AgentBlockCount, m_AgentBlockCount + 1) || !GrowArray(m_Agents, old, capacity) ||
        !GrowArray(m_Filters, old, capacity) || !GrowArray(m_Traversals, old, capacity) ||
        !GrowArray(m_ActiveAgents, old, capacity) || !GrowArray(m_Requests, old, capacity) ||
        !GrowArray(m_Traversed, old, capacity) || !GrowArray(m_SnapshotPos, old * 3, capacity * 3) ||
        !GrowArray(m_SnapshotVel, old * 3, capacity * 3) || !GrowArray(m_SnapshotShape, old, capacity))
    {
        NavMeshFree(block);
        return false;
    }
    m_AgentBlocks[m_AgentBlockCount++] = block;
    for (int i = 0; i < added; ++i)
    {
        CrowdAgent* ag = new (&block[i]) CrowdAgent();
        // On failure the agents built so far, this one included, are destroyed and the block is
        // given back. The m_Agents entries already written lie beyond m_AgentCapacity, which is
        // raised only at the end.
        if (!ag->corridor.Init(m_Mesh, kMaxPath))
        {
            for (int k = 0; k <= i; ++k)
                block[k].~CrowdAgent();
            --m_AgentBlockCount;
            NavMeshFree(block);
            return false;
        }
        ag->active = false;
        ag->state = kCrowdAgentIdle;
        ClearAgentMotion(*ag);
        m_Agents[old + i] = ag;
        // GrowArray leaves the new places raw, so the filter is constructed and the traversal
        // zeroed; a zero polyRef means no traversal.
        new (&m_Filters[old + i]) NavMeshQueryFilter();
        std::memset(&m_Traversals[old + i], 0, sizeof(OffMeshTraversal));
    }
    // New slots go to the front of the free list in index order.
    for (int i = capacity - 1; i >= old; --i)
    {
        // Growing from 4 to 8 leaves the chain 4, 5, 6, 7 and then the previous head.
        m_Agents[i]->nextFree = m_FreeAgent;
        m_FreeAgent = i;
    }
    m_AgentCapacity = capacity;
    return true;
}

bool CrowdManager::GrowObstacles(int capacity)
{
    const int old = m_ObstacleCapacity;
    if (capacity <= old)
        return true;
    // Obstacles are stored by value, unlike agents, so a growth moves them and a pointer taken
    // from GetObstacle before it goes stale.
    if (!GrowArray(m_Obstacles, old, capacity) || !GrowArray(m_ObstacleActive, old, capacity) ||
        !GrowArray(m_ActiveObstacles, old, capacity))
        return false;
    for (int i = old; i < capacity; ++i)
    {
        std::memset(&m_Obstacles[i], 0, sizeof(CrowdObstacle));
        m_ObstacleActive[i] = 0;
    }
    m_ObstacleCapacity = capacity;
    return true;
}

bool CrowdManager::RebuildGrid()
{
    // Four entries for each slot: an item's box is no wider than a cell (see BuildGrid), so it
    // overlaps at most two cells along each axis. 8 agent slots and 4 obstacle slots give 48.
    int items = 4 * (m_AgentCapacity + m_ObstacleCapacity);
    if (items > ProximityGrid::kMaxItems)
        items = ProximityGrid::kMaxItems;
    // Also true once the cap is reached, after which further growth leaves the grid as it is.
    if (items == m_GridItems)
        return true;
    if (!m_Grid->Init(items, 1.0f, 1.0f))
        return false;
    m_GridItems = items;
    return true;
}

bool CrowdManager::AgentExists(int index) const
{
    return index >= 0 && index < m_AgentCapacity && m_Agents[index]->active;
}

// Answers for a free slot within the capacity too; AgentExists is the test for one in use.
const CrowdAgent* CrowdManager::GetAgent(int index) const
{
    return index >= 0 && index < m_AgentCapacity ? m_Agents[index] : nullptr;
}

CrowdAgent* CrowdManager::GetEditableAgent(int index)
{
    return index >= 0 && index < m_AgentCapacity ? m_Agents[index] : nullptr;
}

const NavMeshQueryFilter* CrowdManager::GetFilter(int index) const
{
    return index >= 0 && index < m_AgentCapacity ? &m_Filters[index] : nullptr;
}

const OffMeshTraversal* CrowdManager::GetOffMeshTraversal(int index) const
{
    return index >= 0 && index < m_AgentCapacity ? &m_Traversals[index] : nullptr;
}

// Takes a slot only when a walkable polygon lies within m_Ext of the position; otherwise, or when
// no memory is left, answers -1 and no agent is added.
int CrowdManager::AddAgent(const float* pos, const CrowdAgentParams& params)
{
    if (!m_NavQuery)
        return -1;
    NavMeshQueryFilter filter;
    filter.SetIncludeFlags(params.walkableMask);
    NavMeshPolyRef ref = 0;
    float nearest[3];
    if (NavMeshStatusFailed(m_NavQuery->FindNearestPoly(pos, m_Ext, filter, &ref, nearest)) || !ref)
        return -1;
    if (m_FreeAgent < 0)
    {
        // The capacity doubles, so adding many agents one by one reallocates only now and then: 16
        // becomes 32, then 64.
        const int capacity = m_AgentCapacity > 0 ? m_AgentCapacity * 2 : 1;
        if (!GrowAgents(capacity) || !RebuildGrid())
            return -1;
    }
    const int index = m_FreeAgent;
    CrowdAgent& ag = *m_Agents[index];
    m_FreeAgent = ag.nextFree;
    ag.nextFree = -1;
    ag.params = params;
    // A reused slot gets a new filter, so area costs set for its previous agent do not carry over.
    m_Filters[index] = filter;
    std::memset(&m_Traversals[index], 0, sizeof(OffMeshTraversal));
    ag.corridor.Reset(ref, nearest);
    ag.boundary.Reset();
    ClearAgentMotion(ag);
    // The agent starts at the point found on the mesh, which may differ from the position asked
    // for.
    Copy(ag.npos, nearest);
    ag.state = kCrowdAgentIdle;
    ag.active = true;
    ag.stopped = false;
    ag.braking = false;
    ag.requestPending = false;
    return index;
}

void CrowdManager::RemoveAgent(int index)
{
    if (!AgentExists(index))
        return;
    CrowdAgent& ag = *m_Agents[index];
    // Gives up a connection the agent was crossing, so that another agent waiting for it can
    // start.
    ReleaseTraversal(index);
    ag.active = false;
    // The request entry itself stays in the list; UpdateMoveRequests drops entries whose agent no
    // longer has this flag.
    ag.requestPending = false;
    ag.nextFree = m_FreeAgent;
    m_FreeAgent = index;
}

void CrowdManager::UpdateAgentParameters(int index, const CrowdAgentParams& params)
{
    if (!AgentExists(index))
        return;
    CrowdAgent& ag = *m_Agents[index];
    // Only a changed mask can make the present path unwalkable, so other parameter changes leave
    // corridor and search alone.
    if (params.walkableMask != ag.params.walkableMask)
    {
        m_Filters[index].SetIncludeFlags(params.walkableMask);
        ag.corridor.SetStale();
        // A search still under way was started with the old mask, so its queue entry has to hear
        // of the change as well.
        if (CrowdMoveRequest* req = FindRequest(index))
            if (req->state == CrowdMoveRequest::kWaiting)
                m_PathQueue.InvalidateVersion(req->pathQueueId);
    }
    ag.params = params;
}

// Areas from count upwards keep their present cost. Unlike a new mask, a new cost does not mark
// the corridor stale.
void CrowdManager::SetAgentAreaCosts(int index, const float* costs, int count)
{
    if (!AgentExists(index) || !costs)
        return;
    if (count > kNavMeshMaxAreas)
        count = kNavMeshMaxAreas;
    for (int i = 0; i < count; ++i)
        m_Filters[index].SetAreaCost(i, costs[i]);
}

CrowdMoveRequest* CrowdManager::FindRequest(int agent)
{
    for (int i = 0; i < m_RequestCount; ++i)
        if (m_Requests[i].agent == agent)
            return &m_Requests[i];
    return nullptr;
}

CrowdMoveRequest* CrowdManager::TakeRequest(int agent)
{
    // At most one entry per agent: asking again before the first request is done reuses it.
    if (CrowdMoveRequest* req = FindRequest(agent))
        return req;
    // m_Requests has one place per agent slot, so this limit is also the bound of the array.
    if (m_RequestCount >= m_AgentCapacity)
        return nullptr;
    CrowdMoveRequest* req = &m_Requests[m_RequestCount++];
    std::memset(req, 0, sizeof(*req));
    req->agent = agent;
    return req;
}

bool CrowdManager::RequestMoveTarget(int index, NavMeshPolyRef ref, const float* pos)
{
    if (!AgentExists(index) || !ref)
        return false;
    CrowdMoveRequest* req = TakeRequest(index);
    if (!req)
        return false;
    req->state = CrowdMoveRequest::kNew;
    req->ref = ref;
    Copy(req->pos, pos);
    // Clearing the id abandons a search queued for the earlier target; its result is not fetched.
    req->pathQueueId = 0;
    req->aref = 0;
    // The temporary path starts as the target polygon alone and collects the polygons the target
    // crosses if it is moved while the search runs.
    req->temp[0] = ref;
    req->ntemp = 1;
    CrowdAgent& ag = *m_Agents[index];
    // An agent on a connection keeps its state until it is across; TraverseOffMeshConnections then
    // sets it walking.
    if (ag.state != kCrowdAgentTraversing)
        ag.state = kCrowdAgentWalking;
    ag.requestPending = true;
    return true;
}

// Moves the target without throwing a running search away. With no request open it makes one that
// only shifts the corridor's end, with no search. With one open it just records the new point, and
// UpdateMoveRequests works it in.
bool CrowdManager::AdjustMoveTarget(int index, NavMeshPolyRef ref, const float* pos)
{
    if (!AgentExists(index) || !ref)
        return false;
    CrowdMoveRequest* req = FindRequest(index);
    if (!req)
    {
        req = TakeRequest(index);
        if (!req)
            return false;
        req->state = CrowdMoveRequest::kAdjustTarget;
        req->ref = ref;
        Copy(req->pos, pos);
        req->temp[0] = ref;
        req->ntemp = 1;
    }
    // A non-zero aref is the sign that apos still has to be applied.
    req->aref = ref;
    Copy(req->apos, pos);
    CrowdAgent& ag = *m_Agents[index];
    if (ag.state != kCrowdAgentTraversing)
        ag.state = kCrowdAgentWalking;
    ag.requestPending = true;
    return true;
}

void CrowdManager::ReleaseTraversal(int index)
{
    OffMeshTraversal& tr = m_Traversals[index];
    if (!tr.polyRef)
        return;
    for (int i = 0; i < m_TraversedCount; ++i)
        if (m_Traversed[i] == tr.polyRef)
        {
            // The order of the list does not matter, so the last entry fills the gap.
            m_Traversed[i] = m_Traversed[--m_TraversedCount];
            break;
        }
    // Only the reference is cleared. TraverseOffMeshConnections still reads endPos after this
    // call.
    tr.polyRef = 0;
}

bool CrowdManager::ResetMoveTarget(int index)
{
    if (!AgentExists(index))
        return false;
    CrowdAgent& ag = *m_Agents[index];
    // An agent caught in the middle of a connection is put at its far end and not left between the
    // two sides.
    if (m_Traversals[index].polyRef)
    {
        Copy(ag.npos, m_Traversals[index].endPos);
        ReleaseTraversal(index);
    }
    ag.cornerCount = 0;
    ag.requestPending = false;
    // The corridor shrinks to its first polygon with the agent's own position as target, so
    // nothing is left to walk to.
    ag.corridor.Reset(ag.corridor.GetFirstPoly(), ag.npos);
    ag.state = kCrowdAgentIdle;
    ag.remainingDistance = -1.0f;
    Set(ag.dvel, 0, 0, 0);
    return true;
}

void CrowdManager::MoveAgent(int index, const float* pos)
{
    if (!AgentExists(index))
        return;
    CrowdAgent& ag = *m_Agents[index];
    Copy(ag.npos, pos);
    ag.remainingDistance = -1.0f;
    // An idle agent's corridor follows at once. That of a walking agent catches up in MoveCorridor
    // during the next Update.
    if (ag.state == kCrowdAgentIdle)
    {
        ag.corridor.MovePosition(pos, *m_NavQuery, m_Filters[index]);
        ag.corridor.Reset(ag.corridor.GetFirstPoly(), ag.corridor.GetPos());
        ag.cornerCount = 0;
    }
}

// Finds the agent's polygon again from its corridor position and rebuilds a minimal corridor
// there, keeping a first corner where it can so the agent goes on in its old direction. With no
// polygon in reach the target is dropped and the corridor left invalid.
void CrowdManager::ReplaceAgent(int index)
{
    if (!AgentExists(index))
        return;
    CrowdAgent& ag = *m_Agents[index];
    const NavMeshQueryFilter& filter = m_Filters[index];
    NavMeshPolyRef ref = 0;
    float pt[3];
    if (NavMeshStatusFailed(m_NavQuery->FindNearestPoly(ag.corridor.GetPos(), m_Ext, filter, &ref, pt)) || !ref)
    {
        ResetMoveTarget(index);
        ag.corridor.Invalidate();
        return;
    }
    Copy(ag.npos, pt);
    ag.corridor.Reset(ref, pt);
    // One polygon, flagged partial and then stale: a stopgap that does not claim to reach the
    // goal.
    ag.corridor.SetCorridor(pt, &ref, 1, true);
    ag.corridor.SetStale();
    if (ag.cornerCount > 0)
    {
        float t = 0, normal[3];
        NavMeshPolyRef visited[kReplaceRayPolys];
        int nvisited = 0;
        m_NavQuery->Raycast(ref, pt, ag.cornerVerts, filter, &t, normal, nullptr, visited, &nvisited,
                            kReplaceRayPolys);
        if (nvisited > 0)
        {
            float target[3];
            // The new corner lies where the ray toward the old one ended: t of 0.4 puts it at 40
            // percent of the way. The cap keeps it from passing the old corner.
            Lerp(target, pt, ag.cornerVerts, Min(t, 1.0f));
            // The interpolated height stays when the polygon gives none.
            float h = target[1];
            if (NavMeshStatusSucceeded(m_NavQuery->GetPolyHeight(visited[nvisited - 1], target, &h)))
                target[1] = h;
            ag.corridor.SetCorridor(target, visited, nvisited, true);
            Copy(ag.cornerVerts, target);
            ag.cornerPolys[0] = visited[nvisited - 1];
        }
        else
        {
            Copy(ag.cornerVerts, pt);
            ag.cornerPolys[0] = ref;
        }
        ag.cornerFlags[0] = kNavMeshStraightPathEnd;
        ag.cornerCount = 1;
    }
}

void CrowdManager::SetStopped(int index, bool stopped)
{
    if (AgentExists(index))
        m_Agents[index]->stopped = stopped;
}

// Adds up the way through the corners, and answers infinity whenever the end is not in sight: on a
// connection, or when the corner list stops before the path does. It uses local arrays, so the
// agent's own corners stay untouched.
float CrowdManager::ComputeRemainingDistance(CrowdAgent& ag, const NavMeshQuery& query)
{
    if (ag.state == kCrowdAgentTraversing)
        return kInfinity;
    float verts[CrowdAgent::kMaxCorners * 3];
    uint8_t flags[CrowdAgent::kMaxCorners];
    NavMeshPolyRef polys[CrowdAgent::kMaxCorners];
    int n = 0;
    ag.corridor.FindCorners(verts, flags, polys, &n, CrowdAgent::kMaxCorners, query);
    // No corners inside a single polygon means the straight line is the way; over several polygons
    // the length is unknown.
    if (n == 0)
        return ag.corridor.GetPathCount() == 1 ? Dist(ag.npos, ag.corridor.GetTarget()) : kInfinity;
    if (!(flags[n - 1] & kNavMeshStraightPathEnd))
        return kInfinity;
    // From the agent to the first corner, then corner to corner: legs of 3 and 4 give 7.
    float d = Dist(ag.npos, verts);
    for (int i = 1; i < n; ++i)
        d += Dist(&verts[(i - 1) * 3], &verts[i * 3]);
    return d;
}

float CrowdManager::GetRemainingDistance(int index)
{
    if (!AgentExists(index))
        return kInfinity;
    CrowdAgent& ag = *m_Agents[index];
    // The value of the last MoveCorridor, infinity included. The stored -1 falls through to a
    // fresh computation.
    if (ag.remainingDistance >= 0)
        return ag.remainingDistance;
    return ComputeRemainingDistance(ag, *m_NavQuery);
}

int CrowdManager::AddObstacle()
{
    int index = -1;
    for (int i = 0; i < m_ObstacleCapacity; ++i)
        if (!m_ObstacleActive[i])
        {
            index = i;
            break;
        }
    if (index < 0)
    {
        // Every slot below the old capacity is taken, so the first new one sits exactly at that
        // index.
        index = m_ObstacleCapacity;
        if (!GrowObstacles(m_ObstacleCapacity > 0 ? m_ObstacleCapacity * 2 : 1) || !RebuildGrid())
            return -1;
    }
    std::memset(&m_Obstacles[index], 0, sizeof(CrowdObstacle));
    m_ObstacleActive[index] = 1;
    return index;
}

void CrowdManager::RemoveObstacle(int index)
{
    if (index >= 0 && index < m_ObstacleCapacity)
        m_ObstacleActive[index] = 0;
}

CrowdObstacle* CrowdManager::GetObstacle(int index)
{
    return index >= 0 && index < m_ObstacleCapacity && m_ObstacleActive[index] ? &m_Obstacles[index] : nullptr;
}

void CrowdManager::SetObstaclePosition(int index, const float* pos)
{
    if (CrowdObstacle* o = GetObstacle(index))
        Copy(o->pos, pos);
}

void CrowdManager::SetObstacleVelocity(int index, const float* vel)
{
    if (CrowdObstacle* o = GetObstacle(index))
        Copy(o->vel, vel);
}

void CrowdManager::SetObstacleRadius(int index, float radius)
{
    if (CrowdObstacle* o = GetObstacle(index))
        o->radius = radius;
}

void CrowdManager::SetObstacleHeight(int index, float height)
{
    if (CrowdObstacle* o = GetObstacle(index))
        o->height = height;
}

// How many jobs a stage is split into. Four workers ask for 4 * 4 + 4 = 20 groups, cut to
// kMaxJobQueries because each group needs its own query, and then to what keeps kMinAgentsPerJob
// agents in a group. The early return makes the result at least 1.
int CrowdManager::JobGroupCount(int workerCount, int activeCount)
{
    if (workerCount <= 0 || activeCount < kMinAgentsPerJob)
        return 1;
    int n = 4 * workerCount + 4;
    if (n > kMaxJobQueries)
        n = kMaxJobQueries;
    const int byAgents = activeCount / kMinAgentsPerJob;
    return n < byAgents ? n : byAgents;
}

// Splits the active list into ranges that follow each other and differ by at most one agent. Ten
// agents in three groups give 10/3 = 3, 7/2 = 3 and 4/1 = 4, beginning at 0, 3 and 6.
void CrowdManager::JobRanges(int activeCount, int groups, int* begins, int* counts)
{
    int remaining = activeCount;
    int at = 0;
    for (int k = 0; k < groups; ++k)
    {
        const int n = remaining / (groups - k);
        begins[k] = at;
        counts[k] = n;
        at += n;
        remaining -= n;
    }
}

// ---------------------------------------------------------------------------
// The frame update

void CrowdManager::UpdateMoveRequests()
{
    // Targets moved while their path was being searched, or moved outright.
    for (int i = 0; i < m_RequestCount; ++i)
    {
        CrowdMoveRequest& req = m_Requests[i];
        // Entries of removed agents, or of agents that dropped their request, are passed over here
        // and removed by the last loop.
        if (!AgentExists(req.agent) || !m_Agents[req.agent]->requestPending)
            continue;
        CrowdAgent& ag = *m_Agents[req.agent];
        const NavMeshQueryFilter& filter = m_Filters[req.agent];
        if (req.aref)
        {
            // No search is needed: the corridor's end is dragged to the new point and the request
            // is finished in the same frame.
            if (req.state == CrowdMoveRequest::kAdjustTarget)
            {
                ag.corridor.MoveTargetPosition(req.apos, *m_NavQuery, filter);
                req.state = CrowdMoveRequest::kDone;
            }
            else if (req.state == CrowdMoveRequest::kNew || req.state == CrowdMoveRequest::kWaiting)
            {
                // The search keeps its original goal. The target is walked along the surface from
                // where it was, and the polygons it crosses are added to the temporary path, which
                // later extends the search result.
                float result[3];
                NavMeshPolyRef visited[kMoveTargetVisited];
                int nvisited = 0;
                const NavMeshStatus status =
                    m_NavQuery->MoveAlongSurface(req.temp[req.ntemp - 1], req.pos, req.apos, filter, result,
                                                 visited, &nvisited, kMoveTargetVisited);
                if (NavMeshStatusSucceeded(status))
                {
                    req.ntemp = NavMergeCorridorEndMoved(req.temp, req.ntemp, CrowdMoveRequest::kMaxTempPath,
                                                         visited, nvisited);
                    Copy(req.pos, result);
                    req.ref = req.temp[req.ntemp - 1];
                }
            }
            // Cleared even when the walk failed, in which case the request keeps its earlier
            // target.
            req.aref = 0;
        }
        if (req.state == CrowdMoveRequest::kNew)
        {
            const NavMeshPolyRef first = ag.corridor.GetFirstPoly();
            // Without a first polygon, or when the queue hands out no id, the request stays new
            // and is tried again next frame.
            req.pathQueueId = first ? m_PathQueue.Request(first, req.ref, ag.npos, req.pos, filter) : 0;
            if (req.pathQueueId)
            {
                // While the search runs the corridor is just the agent's own polygon with the
                // agent's position as target, so it does not go on along the old path.
                ag.corridor.SetCorridor(ag.npos, &first, 1, false);
                req.state = CrowdMoveRequest::kWaiting;
            }
        }
    }

    // Searches advance within a budget per frame, so a path may take several frames; requests
    // simply stay waiting until then.
    m_PathQueue.Update(m_MaxPathQueueBudget);

    for (int i = 0; i < m_RequestCount; ++i)
    {
        CrowdMoveRequest& req = m_Requests[i];
        if (req.state != CrowdMoveRequest::kWaiting || !AgentExists(req.agent) || !m_Agents[req.agent]->requestPending)
            continue;
        CrowdAgent& ag = *m_Agents[req.agent];
        const NavMeshStatus status = m_PathQueue.GetRequestStatus(req.pathQueueId);
        if (NavMeshStatusFailed(status))
        {
            req.pathQueueId = 0;
            req.state = CrowdMoveRequest::kFailed;
            ag.corridor.Invalidate();
            continue;
        }
        // Neither failed nor succeeded: the search is still running.
        if (!NavMeshStatusSucceeded(status))
            continue;
        NavMeshPolyRef* res = m_Scratch;
        int nres = 0;
        uint32_t version = 0;
        const NavMeshStatus result = m_PathQueue.GetPathResult(req.pathQueueId, res, &nres, kMaxPath, &version);
        // The result has been taken, so the id must not be used again.
        req.pathQueueId = 0;
        if (NavMeshStatusFailed(result) || nres == 0)
        {
            req.state = CrowdMoveRequest::kFailed;
            ag.corridor.Invalidate();
            continue;
        }
        const bool partial = (status & kNavMeshPartialResult) != 0;
        // More than one polygon means the target moved during the search, and its trail is merged
        // onto the end of the result.
        if (req.ntemp > 1)
            nres = NavMergeCorridorEndMoved(res, nres, kMaxPath, req.temp, req.ntemp);
        // The corridor has moved on while the search ran: keep the polygons it walked through.
        const NavMeshPolyRef* path = ag.corridor.GetPath();
        const int npath = ag.corridor.GetPathCount();
        // The search started from the polygon the corridor was cut to, which is now its last. A
        // corridor C, B, A with a result A, D, E becomes C, B, A, D, E: everything before the
        // shared polygon goes in front.
        if (npath > 1 && path[npath - 1] == res[0])
        {
            int prefix = npath - 1;
            // A joined path that is too long loses polygons at its far end; the part around the
            // agent is kept.
            if (prefix + nres > kMaxPath)
                nres = kMaxPath - prefix;
            // The result is shifted first, since the copy after it writes over the front; source
            // and target overlap, hence memmove.
            std::memmove(res + prefix, res, sizeof(NavMeshPolyRef) * size_t(nres));
            std::memcpy(res, path, sizeof(NavMeshPolyRef) * size_t(prefix));
            nres += prefix;
        }
        float target[3];
        Copy(target, req.pos);
        // A partial or shortened path ends in another polygon than the one asked for, so the
        // target becomes the nearest point on the last polygon reached.
        if (res[nres - 1] != req.ref)
        {
            if (NavMeshStatusFailed(m_NavQuery->ClosestPointOnPoly(res[nres - 1], req.pos, target)))
            {
                req.state = CrowdMoveRequest::kFailed;
                ag.corridor.Invalidate();
                continue;
            }
        }
        ag.corridor.SetCorridor(target, res, nres, partial);
        ag.corridor.SetVersion(version);
        ag.boundary.Reset();
        req.state = CrowdMoveRequest::kDone;
    }

    // Finished requests, and those their agents dropped, go.
    int kept = 0;
    for (int i = 0; i < m_RequestCount; ++i)
    {
        CrowdMoveRequest& req = m_Requests[i];
        const bool alive = AgentExists(req.agent) && m_Agents[req.agent]->requestPending;
        // Failed and finished requests end alike: the flag goes down and the entry is not copied,
        // while open ones close up in their order.
        if (alive && (req.state == CrowdMoveRequest::kFailed || req.state == CrowdMoveRequest::kDone))
        {
            m_Agents[req.agent]->requestPending = false;
            continue;
        }
        if (!alive)
            continue;
        if (kept != i)
            m_Requests[kept] = req;
        ++kept;
    }
    m_RequestCount = kept;
}

// Improves the path of one agent per frame, the one that has gone longest without it, so the cost
// of a frame stays bounded however large the crowd. With two agents at 0.6 and 0.9 seconds the
// second goes first, and the other keeps counting.
void CrowdManager::UpdateTopology(float dt)
{
    CrowdAgent* best = nullptr;
    int bestIndex = -1;
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        CrowdAgent& ag = *m_Agents[m_ActiveAgents[i]];
        // The timer stands still for agents that are not walking or whose path has two polygons or
        // fewer.
        if (ag.state != kCrowdAgentWalking || ag.corridor.GetPathCount() <= 2)
            continue;
        ag.topologyOptTime += dt;
        if (ag.topologyOptTime > kTopologyInterval && (!best || ag.topologyOptTime > best->topologyOptTime))
        {
            best = &ag;
            bestIndex = m_ActiveAgents[i];
        }
    }
    if (best)
    {
        best->corridor.OptimizePathTopology(*m_NavQuery, m_Filters[bestIndex]);
        best->topologyOptTime = 0;
    }
}

void CrowdManager::BuildGrid()
{
    float cellX = 0, cellZ = 0;
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const CrowdAgent& ag = *m_Agents[m_ActiveAgents[i]];
        // A cell is as wide as the widest box added below. Radius 0.5 and a speed of 3 along x
        // give 1 + 6 = 7, the same as a box from x - 0.5 to x + 6.5.
        cellX = Max(cellX, 2 * ag.params.radius + 2 * std::fabs(ag.vel[0]));
        cellZ = Max(cellZ, 2 * ag.params.radius + 2 * std::fabs(ag.vel[2]));
    }
    for (int i = 0; i < m_ActiveObstacleCount; ++i)
    {
        const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[i]];
        cellX = Max(cellX, 2 * o.radius + 2 * std::fabs(o.vel[0]));
        cellZ = Max(cellZ, 2 * o.radius + 2 * std::fabs(o.vel[2]));
    }
    // Points that never move still need cells of some size.
    if (!(cellX > 1e-4f))
        cellX = 1.0f;
    if (!(cellZ > 1e-4f))
        cellZ = 1.0f;
    m_Grid->Clear(cellX, cellZ);
    // Adds a box that covers the item now and along its straight way over the next two seconds, so
    // a query finds items that will only come near later.
    const auto add = [&](int id, const float* p, const float* v, float r) {
        const float ex = p[0] + 2 * v[0], ez = p[2] + 2 * v[2];
        m_Grid->AddItem(uint16_t(id), Min(p[0], ex) - r, Min(p[2], ez) - r, Max(p[0], ex) + r, Max(p[2], ez) + r);
    };
    // Items past kMaxItems are left out of the grid, so other agents do not find them this frame.
    for (int i = 0; i < m_ActiveAgentCount && i < ProximityGrid::kMaxItems; ++i)
    {
        const CrowdAgent& ag = *m_Agents[m_ActiveAgents[i]];
        add(i, ag.npos, ag.vel, ag.params.radius);
    }
    // Obstacles take the ids after the agents: with 10 active agents, id 12 is the obstacle at
    // m_ActiveObstacles[2].
    for (int i = 0; i < m_ActiveObstacleCount && m_ActiveAgentCount + i < ProximityGrid::kMaxItems; ++i)
    {
        const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[i]];
        add(m_ActiveAgentCount + i, o.pos, o.vel, o.radius);
    }
}

// Obstacles count as 255, so an agent with a smaller number gives way to them completely.
int CrowdManager::NeighbourPriority(int id) const
{
    return id < m_ActiveAgentCount ? m_SnapshotShape[id].priority : 255;
}

void CrowdManager::FindNeighbours(int self, CrowdAgent& ag)
{
    ag.neiCount = 0;
    // Without the avoidance flag the list stays empty, and then separation and collision resolving
    // find nobody to act on either, as both walk this list.
    if (ag.state == kCrowdAgentTraversing || !(ag.params.updateFlags & kCrowdObstacleAvoidance))
        return;
    const float r = ag.params.radius;
    const float ex = ag.npos[0] + 2 * ag.vel[0], ez = ag.npos[2] + 2 * ag.vel[2];
    // Bit 0 marks movement toward negative x and bit 1 toward negative z: a velocity of (-1, 0, 2)
    // gives 1.
    const uint32_t scan = (ag.vel[0] < 0 ? 1u : 0u) | (ag.vel[2] < 0 ? 2u : 0u);
    uint16_t ids[kMaxGridIds];
    // The box is stretched exactly as in BuildGrid, so two paths that cross within the two seconds
    // overlap here.
    const int nids = m_Grid->QueryItems(Min(ag.npos[0], ex) - r, Min(ag.npos[2], ez) - r, Max(ag.npos[0], ex) + r,
                                        Max(ag.npos[2], ez) + r, ids, kMaxGridIds, scan);
    for (int k = 0; k < nids; ++k)
    {
        const int id = ids[k];
        // Both numbers are places in the active list; the slot index would compare wrongly.
        if (id == self)
            continue;
        const float* pos;
        const float* vel;
        float radius, height;
        if (id < m_ActiveAgentCount)
        {
            // Nothing in this stage moves an agent: the snapshot holds the current values.
            const AgentShape& other = m_SnapshotShape[id];
            // An agent ignores those with a smaller number, because they are the ones that give
            // way.
            if (other.priority < ag.params.priority)
                continue;
            pos = &m_SnapshotPos[id * 3];
            vel = &m_SnapshotVel[id * 3];
            radius = other.radius;
            height = other.height;
        }
        else
        {
            const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[id - m_ActiveAgentCount]];
            pos = o.pos;
            vel = o.vel;
            radius = o.radius;
            height = o.height;
        }
        // Skips pairs whose heights do not overlap, as on two floors: with height 2, agents at y 0
        // and y 3 never meet.
        if (ag.npos[1] > pos[1] + height || pos[1] > ag.npos[1] + ag.params.height)
            continue;
        const float diff[3] = {pos[0] - ag.npos[0], 0, pos[2] - ag.npos[2]};
        const float dist = Length2D(diff);
        const float gap = dist - r - radius;
        float time;
        // Already touching counts as meeting now, which puts the neighbour at the front of the
        // list and avoids a division that says nothing.
        if (gap <= 1e-5f)
            time = 0;
        else
        {
            const float rel[3] = {ag.vel[0] - vel[0], 0, ag.vel[2] - vel[2]};
            // The gap divided by the closing speed along the line between the two. At distance 5
            // with radii of 0.5 the gap is 4; closing at 2 makes the dot product 10, and 5 * 4 /
            // 10 = 2 seconds.
            time = dist * gap / Dot2D(diff, rel);
        }
        // Drawing apart gives a negative time and equal velocities an infinite one; both fail this
        // test.
        if (!(time >= 0 && time <= kNeighbourHorizon))
            continue;
        // Kept sorted, the soonest first; a later one no sooner than a full list's last is dropped.
        int at = ag.neiCount;
        while (at > 0 && ag.neis[at - 1].time > time)
            --at;
        if (at >= CrowdAgent::kMaxNeighbours)
            continue;
        // A full list gives up its last entry, the latest meeting, to make room.
        const int last = ag.neiCount < CrowdAgent::kMaxNeighbours ? ag.neiCount : CrowdAgent::kMaxNeighbours - 1;
        for (int j = last; j > at; --j)
            ag.neis[j] = ag.neis[j - 1];
        ag.neis[at] = {id, time};
        if (ag.neiCount < CrowdAgent::kMaxNeighbours)
            ++ag.neiCount;
    }
}

void CrowdManager::UpdateBoundary(CrowdAgent& ag, const NavMeshQueryFilter& filter, NavMeshQuery& query)
{
    if (ag.state == kCrowdAgentTraversing)
        return;
    const int npath = ag.corridor.GetPathCount();
    // The corners tested here date from before this stage's UpdateCorners. No walls are kept for a
    // corridor of one polygon, or when the next corner is the end of the path or a connection.
    if (npath <= 1 || (ag.cornerCount > 0 &&
                       (ag.cornerFlags[0] & (kNavMeshStraightPathEnd | kNavMeshStraightPathOffMeshConnection))))
    {
        ag.boundary.Reset();
        return;
    }
    const float range = 2 * Length2D(ag.vel) + ag.params.radius;
    // Walls are gathered again only after the agent has moved a quarter of the range. Radius 0.5
    // at speed 3 gives a range of 6.5, so after about 1.6 units.
    if (Dist2DSqr(ag.npos, ag.boundary.GetCenter()) >= (range * 0.25f) * (range * 0.25f))
        ag.boundary.Update(ag.corridor.GetFirstPoly(), ag.npos, range, query, filter);
}

void CrowdManager::UpdateCorners(CrowdAgent& ag, const NavMeshQueryFilter& filter, NavMeshQuery& query)
{
    if (ag.state != kCrowdAgentWalking)
        return;
    const NavMeshStatus status = ag.corridor.FindCorners(ag.cornerVerts, ag.cornerFlags, ag.cornerPolys,
                                                         &ag.cornerCount, kMaxIterCorners, query);
    if (ag.cornerCount == 1)
    {
        // One corner with a partial result means the way on is not known, so the corridor is given
        // up.
        if (status & kNavMeshPartialResult)
            ag.corridor.Invalidate();
        else if (Dist2DSqr(ag.npos, ag.cornerVerts) >= kCornerShortcutDist * kCornerShortcutDist)
            ag.corridor.OptimizePathVisibility(ag.cornerVerts, query, filter);
    }
    else if (ag.cornerCount >= 2)
    {
        // Tries to leave out the first corner and go straight to the second.
        const float* c0 = ag.cornerVerts;
        const float* c1 = ag.cornerVerts + 3;
        if (Dist2DSqr(ag.npos, c1) < kCornerShortcutDist * kCornerShortcutDist)
            return;
        float t = 0, normal[3], direct = 0;
        query.CostRaycast(ag.corridor.GetFirstPoly(), ag.npos, c1, filter, &t, normal, &direct, nullptr, nullptr);
        // A ray that stops short of the second corner met something, so the first one is still
        // needed.
        if (t != 1.0f)
            return;
        float t0 = 0, cost0 = 0, t1 = 0, cost1 = 0;
        query.CostRaycast(ag.corridor.GetFirstPoly(), ag.npos, c0, filter, &t0, normal, &cost0, nullptr, nullptr);
        query.CostRaycast(ag.cornerPolys[0], c0, c1, filter, &t1, normal, &cost1, nullptr, nullptr);
        // Straight is not always cheaper: 10 units through an area of cost 3 come to 30, while 6 +
        // 6 around it at cost 1 come to 12, and then the corner stays.
        if (direct < cost0 + cost1)
            ag.corridor.OptimizePathVisibility(c1, query, filter);
    }
}

// Tests only the stretch the agent is about to use. It runs inside the jobs and changes nothing;
// the caller invalidates the corridor.
bool CrowdManager::CheckPathValidity(const CrowdAgent& ag, const NavMeshQueryFilter& filter) const
{
    const NavMeshPolyRef* path = ag.corridor.GetPath();
    const int npath = ag.corridor.GetPathCount();
    int lookAhead = npath < 2 ? npath : 2;
    if (ag.cornerCount > 0)
    {
        // With a corner known, the test runs up to and including that corner's polygon, or over
        // the whole path when the polygon is not in it.
        lookAhead = npath;
        for (int i = 0; i < npath; ++i)
            if (path[i] == ag.cornerPolys[0])
            {
                lookAhead = i + 1;
                break;
            }
    }
    for (int i = 0; i < lookAhead; ++i)
    {
        if (const NavMeshDynamicConnection* con = m_Mesh->GetDynamicConnection(path[i]))
        {
            if (!filter.PassDynamic(con))
                return false;
            // The agent is already on this connection, and there is no polygon before it to be
            // linked from.
            if (i == 0)
                continue;
            bool linked = false;
            int steps = 0;
            // Being allowed is not enough: the polygon before must still link to the connection.
            // The limit of 64 steps bounds the walk along the list.
            for (int32_t l = m_Mesh->GetFirstDynamicLink(path[i - 1]); l != -1 && !linked && steps < 64; ++steps)
            {
                const NavMeshLink* link = m_Mesh->GetDynamicLink(path[i - 1], l);
                if (!link)
                    break;
                linked = link->ref == path[i];
                l = int32_t(link->next);
            }
            if (!linked)
                return false;
            continue;
        }
        const NavMeshTile* tile;
        const NavMeshPoly* poly;
        // Catches polygons whose tile is gone as well as those the filter now excludes.
        if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(path[i], &tile, &poly)) || !filter.PassFilter(poly))
            return false;
    }
    return true;
}

int32_t CrowdManager::StageNeighboursAndCorners(void* data)
{
    JobRange& range = *static_cast<JobRange*>(data);
    CrowdManager& crowd = *range.crowd;
    // The query belongs to the group and not to a thread, so no two jobs of a stage share one.
    NavMeshQuery& query = *crowd.m_JobQueries[range.queryIndex];
    for (int i = range.begin; i < range.end; ++i)
    {
        const int index = crowd.m_ActiveAgents[i];
        CrowdAgent& ag = *crowd.m_Agents[index];
        const NavMeshQueryFilter& filter = crowd.m_Filters[index];
        // Takes the place in the active list, while the filter above was looked up by slot.
        crowd.FindNeighbours(i, ag);
        crowd.UpdateBoundary(ag, filter, query);
        crowd.UpdateCorners(ag, filter, query);
        if (ag.corridor.IsValid() && !crowd.CheckPathValidity(ag, filter))
            ag.corridor.Invalidate();
    }
    return 0;
}

// Starts agents across off-mesh connections, one agent at a time per connection. It runs serially,
// between stages, because it claims entries in the shared list of connections in use.
void CrowdManager::TriggerOffMeshConnections()
{
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const int index = m_ActiveAgents[i];
        CrowdAgent& ag = *m_Agents[index];
        if (ag.state == kCrowdAgentTraversing)
            continue;
        const int last = ag.cornerCount - 1;
        // Near means within 2.25 radii of the connection, when that is the last corner seen: a
        // radius of 0.4 gives 0.9.
        const bool near = last >= 0 && (ag.cornerFlags[last] & kNavMeshStraightPathOffMeshConnection) &&
                          Dist2DSqr(ag.npos, &ag.cornerVerts[last * 3]) <
                              (kOffMeshTriggerRadii * ag.params.radius) * (kOffMeshTriggerRadii * ag.params.radius);
        if (!near)
        {
            // An agent that waited for a connection no longer ahead of it walks on.
            if (ag.state == kCrowdAgentWaiting)
                ag.state = kCrowdAgentWalking;
            continue;
        }
        // Waiting is the state until the claim succeeds. Steer gives a waiting agent no speed, so
        // it stands at the entrance and tries again next frame.
        ag.state = kCrowdAgentWaiting;
        const NavMeshPolyRef con = ag.cornerPolys[last];
        bool busy = false;
        for (int k = 0; k < m_TraversedCount && !busy; ++k)
            busy = m_Traversed[k] == con;
        if (busy)
            continue;
        OffMeshTraversal& tr = m_Traversals[index];
        NavMeshPolyRef refs[2];
        if (ag.corridor.MoveOverOffMeshConnection(con, refs, tr.startPos, tr.endPos))
        {
            m_Traversed[m_TraversedCount++] = con;
            // The spot where the agent stood, which the traversal blends from so that it does not
            // jump to the start point.
            Copy(tr.initPos, ag.npos);
            tr.polyRef = con;
            tr.t = 0;
            tr.tmax = Dist2D(tr.startPos, tr.endPos);
            ag.state = kCrowdAgentTraversing;
            // Corners and neighbours no longer apply while TraverseOffMeshConnections places the
            // agent itself.
            ag.cornerCount = 0;
            ag.neiCount = 0;
        }
        else
            ag.corridor.Invalidate();
    }
}

const float* CrowdManager::NeighbourPos(int id) const
{
    return id < m_ActiveAgentCount ? &m_SnapshotPos[id * 3] : m_Obstacles[m_ActiveObstacles[id - m_ActiveAgentCount]].pos;
}

// Copies what agents need of each other, by place in the active list, so that a job never reads a
// position or velocity another job is writing. Shapes are copied once per frame because no stage
// changes the parameters.
void CrowdManager::TakeSnapshot(bool withShapes)
{
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const CrowdAgent& ag = *m_Agents[m_ActiveAgents[i]];
        Copy(&m_SnapshotPos[i * 3], ag.npos);
        Copy(&m_SnapshotVel[i * 3], ag.vel);
        if (withShapes)
            m_SnapshotShape[i] = {ag.params.radius, ag.params.height, ag.params.priority};
    }
}

// Works out the velocity the agent wants: toward the first corner, slowed near the goal when auto
// braking is on, then bent away from close neighbours.
void CrowdManager::Steer(int self, CrowdAgent& ag, float dt)
{
    (void)self;
    ag.braking = false;
    // A traversing agent is moved by TraverseOffMeshConnections, and an idle one has nowhere to
    // go.
    if (ag.state == kCrowdAgentIdle || ag.state == kCrowdAgentTraversing)
    {
        ag.desiredSpeed = 0;
        Set(ag.dvel, 0, 0, 0);
        return;
    }
    float dir[3] = {0, 0, 0};
    const float* aim = nullptr;
    if (ag.cornerCount > 0)
        aim = ag.cornerVerts;
    else if (ag.corridor.GetPathCount() > 0)
        aim = ag.corridor.GetTarget();
    if (aim)
    {
        Set(dir, aim[0] - ag.npos[0], 0, aim[2] - ag.npos[2]);
        const float len = Length2D(dir);
        if (len > 0)
        {
            dir[0] /= len;
            dir[2] /= len;
        }
        else
            Set(dir, 0, 0, 0);
    }
    float speed = (ag.stopped || ag.state == kCrowdAgentWaiting) ? 0.0f : ag.params.maxSpeed;
    if (ag.params.updateFlags & kCrowdAutoBraking)
    {
        // Braking starts one agent diameter before the goal.
        const float h = 2 * ag.params.radius;
        // Beyond the corners seen the goal is further than anything the tests below compare with.
        float goal = kInfinity;
        if (ag.cornerCount > 0)
        {
            if (ag.cornerFlags[ag.cornerCount - 1] & kNavMeshStraightPathEnd)
                goal = Dist2D(ag.npos, &ag.cornerVerts[(ag.cornerCount - 1) * 3]);
        }
        else
            goal = Dist2D(ag.npos, ag.corridor.GetTarget());
        const float d = Min(goal, h);
        const float vlen = Length2D(ag.vel);
        const float s = vlen * dt;
        // True when this frame's step would reach the goal, whether inside the braking zone or
        // with a step longer than the zone itself. At speed 3.5 and dt 0.02 the step is 0.07, so a
        // goal 0.05 away counts as reached.
        if ((d < s + 1e-4f && d < h) || (s > h && Min(goal, s) < s))
        {
            speed = 0;
            // The agent is set exactly on the target and its corridor cut to the last polygon, so
            // it cannot overshoot and turn back. Others read its position from the snapshot, so
            // this move does not disturb them.
            const NavMeshPolyRef last = ag.corridor.GetLastPoly();
            float target[3];
            Copy(target, ag.corridor.GetTarget());
            ag.corridor.SetCorridor(target, &last, 1, ag.corridor.IsPartial());
            ag.corridor.SetPos(target);
            Copy(ag.npos, target);
            Set(ag.vel, 0, 0, 0);
            ag.boundary.Reset();
            ag.braking = true;
        }
        else if (d < h && d * ag.params.maxSpeed < h * vlen)
        {
            // Slows by the rate that brings the agent to rest at distance d. Speed 3, d 0.5 and dt
            // 0.02 give 3 - 9 * 0.02 / 1 = 2.82. The condition above lets slow agents be: at half
            // the braking zone, only those above half their top speed brake.
            speed = vlen - vlen * vlen * dt / (2 * d);
            ag.boundary.Reset();
            ag.braking = true;
        }
    }
    ag.desiredSpeed = speed;
    Set(ag.dvel, dir[0] * speed, 0, dir[2] * speed);

    // Separation from the agents around it.
    const float range = kSeparationRadii * ag.params.radius;
    float disp[3] = {0, 0, 0};
    float count = 0;
    for (int k = 0; k < ag.neiCount; ++k)
    {
        const int id = ag.neis[k].index;
        // Only agents are kept at a distance here; obstacles are left to Avoid and
        // ResolveCollisions.
        if (id >= m_ActiveAgentCount)
            continue;
        const float* p = &m_SnapshotPos[id * 3];
        const float diff[3] = {ag.npos[0] - p[0], 0, ag.npos[2] - p[2]};
        const float dist = Length2D(diff);
        // Two agents on the same spot have no direction to part in, and the division by the
        // distance would fail.
        if (dist * dist < 1e-5f || dist > range)
            continue;
        static const float kFactor[3] = {1.0f, 2.0f, 0.0f};
        const float factor = kFactor[PriorityFactorIndex(ag.params.priority, NeighbourPriority(id))];
        const float q = dist / range;
        // Falls from full strength at contact to zero at the range. Radius 0.4 gives a range of 1,
        // so an equal neighbour at 0.5 weighs 0.7 * 0.75 = 0.525, and one with a larger priority
        // number twice that.
        const float weight = factor * kSeparationFactor * (1.0f - q * q);
        disp[0] += diff[0] * weight / dist;
        disp[2] += diff[2] * weight / dist;
        count += 1.0f;
    }
    if (count > 1e-4f)
    {
        ag.dvel[0] += disp[0] / count;
        ag.dvel[2] += disp[2] / count;
        const float lenSqr = ag.dvel[0] * ag.dvel[0] + ag.dvel[2] * ag.dvel[2];
        const float speedSqr = ag.desiredSpeed * ag.desiredSpeed;
        // Separation must not push the agent beyond its desired speed. At a desired speed of 0 the
        // scale is 0, so a stopped or waiting agent is not moved by it.
        if (lenSqr > speedSqr)
        {
            const float scale = speedSqr / lenSqr;
            ag.dvel[0] *= scale;
            ag.dvel[2] *= scale;
        }
    }
}

int32_t CrowdManager::StageSteering(void* data)
{
    JobRange& range = *static_cast<JobRange*>(data);
    CrowdManager& crowd = *range.crowd;
    for (int i = range.begin; i < range.end; ++i)
        crowd.Steer(i, *crowd.m_Agents[crowd.m_ActiveAgents[i]], range.dt);
    return 0;
}

// Turns the desired velocity into one that avoids neighbours and walls, then moves the agent and
// changes its velocity within the acceleration limit.
void CrowdManager::Avoid(int self, CrowdAgent& ag, ObstacleAvoidanceQuery& avoidance, float dt)
{
    (void)self;
    if (ag.state != kCrowdAgentTraversing)
    {
        if (ag.params.updateFlags & kCrowdObstacleAvoidance)
        {
            avoidance.Reset();
            for (int k = 0; k < ag.neiCount; ++k)
            {
                const int id = ag.neis[k].index;
                if (id < m_ActiveAgentCount)
                {
                    // dvel is read live and not from the snapshot: steering has finished for
                    // everyone, and this stage does not write it.
                    const CrowdAgent& other = *m_Agents[m_ActiveAgents[id]];
                    static const float kWeight[3] = {0.5f, 1.0f, 0.0f};
                    // Equals share the evasion half and half; toward a neighbour with a larger
                    // number this agent takes all of it.
                    const float w = kWeight[PriorityFactorIndex(ag.params.priority, m_SnapshotShape[id].priority)];
                    avoidance.AddCircle(&m_SnapshotPos[id * 3], m_SnapshotShape[id].radius, w, &m_SnapshotVel[id * 3],
                                        other.dvel);
                }
                else
                {
                    const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[id - m_ActiveAgentCount]];
                    // An obstacle takes no part in the evasion, so it gets the full weight, and
                    // its current velocity also stands for the one it wants.
                    avoidance.AddCircle(o.pos, o.radius, 1.0f, o.vel, o.vel);
                }
            }
            for (int k = 0; k < ag.boundary.GetSegmentCount(); ++k)
            {
                const float* s = ag.boundary.GetSegment(k);
                // Leaves out walls the agent is behind.
                if (TriArea2D(ag.npos, s, s + 3) < 0.0f)
                    continue;
                avoidance.AddSegment(s, s + 3);
            }
            // An unknown type falls back to the first set of parameters.
            int type = ag.params.avoidanceType;
            if (type < 0 || type >= kAvoidanceParamCount)
                type = 0;
            avoidance.SampleVelocityAdaptive(ag.npos, ag.params.radius, ag.desiredSpeed, ag.vel, ag.dvel, ag.nvel,
                                             m_AvoidanceParams[type]);
        }
        else
            Copy(ag.nvel, ag.dvel);
    }

    // Integration.
    Copy(ag.prevPos, ag.npos);
    if (ag.state == kCrowdAgentTraversing)
        return;
    // Moves with the velocity reached last frame; the one worked out below takes effect on the
    // next position.
    Mad(ag.npos, ag.npos, ag.vel, dt);
    const float* target = ag.braking ? ag.dvel : ag.nvel;
    // Braking to a lower speed applies at once, without the acceleration limit, so the agent stops
    // where Steer planned.
    if (ag.braking && Length2D(ag.dvel) <= Length2D(ag.vel))
    {
        Copy(ag.vel, ag.dvel);
        return;
    }
    float dv[3];
    Sub(dv, target, ag.vel);
    const float ds = Length2D(dv);
    // An acceleration of 8 at dt 0.02 allows a change of 0.16, so a wanted change of 2 is scaled
    // to 0.08 of itself.
    const float maxDelta = ag.params.maxAcceleration * dt;
    if (ds > maxDelta)
    {
        const float scale = maxDelta / ds;
        dv[0] *= scale;
        dv[1] *= scale;
        dv[2] *= scale;
    }
    Add(ag.vel, ag.vel, dv);
}

int32_t CrowdManager::StageAvoidance(void* data)
{
    JobRange& range = *static_cast<JobRange*>(data);
    CrowdManager& crowd = *range.crowd;
    ObstacleAvoidanceQuery& avoidance = crowd.m_AvoidanceQueries[range.queryIndex];
    for (int i = range.begin; i < range.end; ++i)
        crowd.Avoid(i, *crowd.m_Agents[crowd.m_ActiveAgents[i]], avoidance, range.dt);
    return 0;
}

// Pushes overlapping agents apart over several passes. Each pass first computes every displacement
// from the same positions and only then applies them, so the result does not depend on the order
// of agents. Only pairs from the neighbour lists of this frame are looked at.
void CrowdManager::ResolveCollisions()
{
    for (int pass = 0; pass < kCollisionPasses; ++pass)
    {
        for (int i = 0; i < m_ActiveAgentCount; ++i)
        {
            CrowdAgent& ag = *m_Agents[m_ActiveAgents[i]];
            Set(ag.disp, 0, 0, 0);
            if (ag.state == kCrowdAgentTraversing)
                continue;
            float count = 0;
            for (int k = 0; k < ag.neiCount; ++k)
            {
                const int id = ag.neis[k].index;
                const float* p;
                float radius;
                if (id < m_ActiveAgentCount)
                {
                    const CrowdAgent& other = *m_Agents[m_ActiveAgents[id]];
                    p = other.npos;
                    radius = other.params.radius;
                }
                else
                {
                    const CrowdObstacle& o = m_Obstacles[m_ActiveObstacles[id - m_ActiveAgentCount]];
                    p = o.pos;
                    radius = o.radius;
                }
                float diff[3] = {ag.npos[0] - p[0], 0, ag.npos[2] - p[2]};
                const float distSqr = diff[0] * diff[0] + diff[2] * diff[2];
                const float rsum = ag.params.radius + radius;
                if (distSqr > rsum * rsum)
                    continue;
                const float dist = std::sqrt(distSqr);
                float weight;
                if (dist < 1e-4f)
                {
                    // On top of each other: part sideways, each its own way.
                    Set(diff, -ag.dvel[2], 0, ag.dvel[0]);
                    // The higher place in the active list takes the mirrored direction, so a pair
                    // that wants the same velocity still parts.
                    if (i > id)
                        Set(diff, -diff[0], 0, -diff[2]);
                    weight = 0.01f;
                }
                else
                {
                    static const float kFactor[3] = {0.5f, 1.0f, 0.0f};
                    const float factor = kFactor[PriorityFactorIndex(ag.params.priority, NeighbourPriority(id))];
                    // Two equal agents of radius 0.5 at distance 0.8 overlap by 0.2. Each moves
                    // 0.5 * 0.2 * 0.7 = 0.07, which leaves 0.06 after the first pass and 0.018
                    // after the second.
                    weight = factor * (rsum - dist) * kCollisionResolveFactor / dist;
                }
                ag.disp[0] += diff[0] * weight;
                ag.disp[2] += diff[2] * weight;
                count += 1.0f;
            }
            if (count > 1e-4f)
            {
                // The average of the pushes, so an agent in a tight group is not thrown out by
                // their sum.
                ag.disp[0] /= count;
                ag.disp[2] /= count;
            }
        }
        for (int i = 0; i < m_ActiveAgentCount; ++i)
        {
            CrowdAgent& ag = *m_Agents[m_ActiveAgents[i]];
            Add(ag.npos, ag.npos, ag.disp);
        }
    }
}

// Carries agents across the connections they claimed: first from where they stood to the start
// point, then on to the end.
void CrowdManager::TraverseOffMeshConnections(float dt)
{
    for (int i = 0; i < m_ActiveAgentCount; ++i)
    {
        const int index = m_ActiveAgents[i];
        CrowdAgent& ag = *m_Agents[index];
        OffMeshTraversal& tr = m_Traversals[index];
        // Without the auto-traverse flag the agent keeps its claim and is not moved here; a
        // stopped agent pauses on the way.
        if (ag.stopped || !tr.polyRef || !(ag.params.updateFlags & kCrowdAutoTraverseOffMesh))
            continue;
        // Progress is counted in distance and at twice the top speed: a maximum of 3 at dt 0.02
        // adds 0.12.
        tr.t += dt * 2.0f * ag.params.maxSpeed;
        if (tr.t > tr.tmax)
        {
            ReleaseTraversal(index);
            ag.state = kCrowdAgentWalking;
            Copy(ag.npos, tr.endPos);
            continue;
        }
        // The approach takes at most 15 percent of the length. With tmax 4 and radius 0.4 it is
        // the smaller of 0.9 and 0.6, so t up to 0.6 covers the approach and the other 3.4 the
        // crossing.
        const float ta = Min(kOffMeshTriggerRadii * ag.params.radius, 0.15f * tr.tmax);
        const float* from;
        const float* to;
        if (tr.t < ta)
        {
            Lerp(ag.npos, tr.initPos, tr.startPos, tr.t / ta);
            from = tr.initPos;
            to = tr.startPos;
        }
        else
        {
            Lerp(ag.npos, tr.startPos, tr.endPos, (tr.t - ta) / (tr.tmax - ta));
            from = tr.startPos;
            to = tr.endPos;
        }
        // Position comes from the blend above; the velocity only gives the direction of travel,
        // for whoever reads it.
        float dir[3] = {to[0] - from[0], 0, to[2] - from[2]};
        const float len = Length2D(dir);
        if (len > 0)
            Set(ag.vel, dir[0] / len * ag.params.maxSpeed, 0, dir[2] / len * ag.params.maxSpeed);
        else
            Set(ag.vel, 0, 0, 0);
    }
}

void CrowdManager::MoveCorridor(CrowdAgent& ag, const NavMeshQueryFilter& filter, NavMeshQuery& query, float dt)
{
    // From here on prevPos holds a velocity and no longer a position: 0.06 moved in 0.02 seconds
    // becomes 3. Avoid stores the position again next frame, and Update has made sure that dt is
    // above zero.
    Set(ag.prevPos, (ag.npos[0] - ag.prevPos[0]) / dt, (ag.npos[1] - ag.prevPos[1]) / dt,
        (ag.npos[2] - ag.prevPos[2]) / dt);
    if (ag.state == kCrowdAgentTraversing)
    {
        ag.remainingDistance = kInfinity;
        return;
    }
    // Pulls the agent back onto the mesh after avoidance and collision pushes, which ignored it.
    ag.corridor.MovePosition(ag.npos, query, filter);
    Copy(ag.npos, ag.corridor.GetPos());
    ag.corridor.FindCorners(ag.cornerVerts, ag.cornerFlags, ag.cornerPolys, &ag.cornerCount, CrowdAgent::kMaxCorners,
                            query);
    // The same rules as ComputeRemainingDistance, applied to the corners just found, so a later
    // question costs nothing.
    if (ag.cornerCount == 0)
        ag.remainingDistance =
            ag.corridor.GetPathCount() == 1 ? Dist(ag.npos, ag.corridor.GetTarget()) : kInfinity;
    else if (!(ag.cornerFlags[ag.cornerCount - 1] & kNavMeshStraightPathEnd))
        ag.remainingDistance = kInfinity;
    else
    {
        float d = Dist(ag.npos, ag.cornerVerts);
        for (int i = 1; i < ag.cornerCount; ++i)
            d += Dist(&ag.cornerVerts[(i - 1) * 3], &ag.cornerVerts[i * 3]);
        ag.remainingDistance = d;
    }
}

int32_t CrowdManager::StageMoveCorridors(void* data)
{
    JobRange& range = *static_cast<JobRange*>(data);
    CrowdManager& crowd = *range.crowd;
    NavMeshQuery& query = *crowd.m_JobQueries[range.queryIndex];
    for (int i = range.begin; i < range.end; ++i)
    {
        const int index = crowd.m_ActiveAgents[i];
        crowd.MoveCorridor(*crowd.m_Agents[index], crowd.m_Filters[index], query, range.dt);
    }
    return 0;
}

// Runs one stage over all active agents and returns only when every range is done. Without a
// scheduler, with a single group, or when no job group can be had, the calling thread does all
// ranges itself.
void CrowdManager::RunStage(int32_t (*stage)(void*), int groups, float dt)
{
    // The jobs point into this array on the stack, which is why the wait at the end must come
    // before the return.
    JobRange ranges[kMaxJobQueries];
    int begins[kMaxJobQueries], counts[kMaxJobQueries];
    JobRanges(m_ActiveAgentCount, groups, begins, counts);
    for (int k = 0; k < groups; ++k)
        ranges[k] = {this, begins[k], begins[k] + counts[k], k, dt};
    const int group = groups > 1 && m_Scheduler ? m_Scheduler->BeginGroup(groups) : -1;
    if (group < 0)
    {
        // Inline, range by range: the same work in the same order as the jobs.
        for (int k = 0; k < groups; ++k)
            stage(&ranges[k]);
        return;
    }
    // A job the scheduler does not take is run right here, so no range is left out.
    for (int k = 0; k < groups; ++k)
        if (!m_Scheduler->SubmitJob(group, stage, &ranges[k], nullptr))
            stage(&ranges[k]);
    m_Scheduler->WaitForGroup(group);
}

void CrowdManager::Update(float dt, NavProfilerContext* context)
{
    // Written so that zero, negative and NaN steps are all refused; MoveCorridor divides by dt.
    if (!(dt > 0) || !m_Mesh)
        return;

    // The active lists are rebuilt each frame, so the ids in an agent's neighbour list are only
    // good until the next Update. The connections in use are collected again from the slots.
    m_ActiveAgentCount = 0;
    m_TraversedCount = 0;
    for (int i = 0; i < m_AgentCapacity; ++i)
    {
        if (!m_Agents[i]->active)
            continue;
        m_ActiveAgents[m_ActiveAgentCount++] = i;
        if (m_Traversals[i].polyRef)
            m_Traversed[m_TraversedCount++] = m_Traversals[i].polyRef;
    }
    m_ActiveObstacleCount = 0;
    for (int i = 0; i < m_ObstacleCapacity; ++i)
        if (m_ObstacleActive[i])
            m_ActiveObstacles[m_ActiveObstacleCount++] = i;
    if (m_ActiveAgentCount == 0)
    {
        m_LastGroupCount = 0;
        return;
    }

    if (context)
        context->StartTimer(kTimerMoveRequests);
    // Comes before the stages, so a path that is ready steers its agent in this same frame.
    UpdateMoveRequests();
    if (context)
        context->StopTimer(kTimerMoveRequests);

    UpdateTopology(dt);

    if (context)
        context->StartTimer(kTimerProximityGrid);
    BuildGrid();
    if (context)
        context->StopTimer(kTimerProximityGrid);

    // Chosen once, so all four stages divide the agents in the same way.
    const int groups = JobGroupCount(m_Scheduler ? m_Scheduler->GetWorkerCount() : 0, m_ActiveAgentCount);
    m_LastGroupCount = groups;
    TakeSnapshot(true);
    RunStage(StageNeighboursAndCorners, groups, dt);
    // Runs between the stages: it needs the corners just found, and steering needs the states it
    // sets.
    TriggerOffMeshConnections();
    TakeSnapshot(false);
    RunStage(StageSteering, groups, dt);
    // Taken again because steering may have set an agent on its target.
    TakeSnapshot(false);
    RunStage(StageAvoidance, groups, dt);
    // The two serial steps come after avoidance has moved everyone and before the corridors
    // follow, so that the final positions are the ones fitted to the mesh.
    ResolveCollisions();
    TraverseOffMeshConnections(dt);
    RunStage(StageMoveCorridors, groups, dt);
}

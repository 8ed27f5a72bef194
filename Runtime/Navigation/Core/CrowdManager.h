#pragma once
// Moves every navigation agent once per frame: plans paths through the path
// queue, steers along each corridor, keeps apart from neighbours, avoids
// agents, obstacles and walls by velocity sampling, resolves overlaps,
// crosses off-mesh connections and keeps each agent on the mesh. The
// per-agent stages run as job groups on the job scheduler once enough agents
// are active; every stage that reads other agents reads a snapshot of their
// positions and velocities taken when it starts, so the result does not
// depend on the number of workers.
#include <cstdint>

#include "Runtime/Navigation/Core/LocalBoundary.h"
#include "Runtime/Navigation/Core/NavMeshQuery.h"
#include "Runtime/Navigation/Core/ObstacleAvoidance.h"
#include "Runtime/Navigation/Core/PathCorridor.h"
#include "Runtime/Navigation/Core/PathQueue.h"
#include "Runtime/Navigation/Core/ProximityGrid.h"

class JobScheduler;

enum CrowdUpdateFlags : uint8_t
{
    kCrowdObstacleAvoidance = 1,
    kCrowdAutoTraverseOffMesh = 2,
    kCrowdAutoBraking = 4,
};

enum CrowdAgentState : uint8_t
{
    kCrowdAgentIdle = 0,
    kCrowdAgentWalking = 1,
    kCrowdAgentTraversing = 2,
    kCrowdAgentWaiting = 3,
};

struct CrowdAgentParams
{
    float radius = 0.5f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float maxSpeed = 3.5f;
    int priority = 50;  // larger = more important
    uint8_t updateFlags = kCrowdObstacleAvoidance | kCrowdAutoTraverseOffMesh | kCrowdAutoBraking;
    uint8_t avoidanceType = 4;  // 0 to 4
    uint32_t walkableMask = 0xFFFFFFFFu;
};

struct CrowdNeighbour
{
    int index;   // position in the active list; obstacles follow the agents
    float time;  // time to contact
};

struct CrowdAgent
{
    static constexpr int kMaxNeighbours = 8;
    static constexpr int kMaxCorners = 4;

    PathCorridor corridor;
    LocalBoundary boundary;
    CrowdAgentParams params;
    CrowdNeighbour neis[kMaxNeighbours];
    int neiCount;
    float cornerVerts[kMaxCorners * 3];
    uint8_t cornerFlags[kMaxCorners];
    NavMeshPolyRef cornerPolys[kMaxCorners];
    int cornerCount;
    float npos[3];
    float disp[3];
    float dvel[3];
    float vel[3];
    float nvel[3];
    float prevPos[3];  // the position before integration, then the measured velocity
    float remainingDistance;  // -1 = not computed
    float topologyOptTime;
    float desiredSpeed;
    uint8_t state;
    bool active;
    bool stopped;
    bool braking;
    bool requestPending;
    int nextFree;
};

struct OffMeshTraversal
{
    float initPos[3];
    float startPos[3];
    float endPos[3];
    NavMeshPolyRef polyRef;  // 0 = none
    float t;
    float tmax;
};

struct CrowdObstacle
{
    float pos[3];
    float vel[3];
    float radius;
    float height;
};

struct CrowdMoveRequest
{
    enum State : uint8_t
    {
        kFailed = 0,
        kDone = 1,
        kNew = 2,
        kWaiting = 3,
        kAdjustTarget = 4,
    };
    static constexpr int kMaxTempPath = 32;

    uint8_t state;
    int agent;
    NavMeshPolyRef ref;
    float pos[3];
    uint32_t pathQueueId;
    NavMeshPolyRef aref;  // 0 = no adjustment pending
    float apos[3];
    NavMeshPolyRef temp[kMaxTempPath];
    int ntemp;
};

class CrowdManager
{
public:
    static constexpr int kInitialCapacity = 4;
    static constexpr int kPathQueueBudget = 100;
    static constexpr int kMaxPath = 256;
    static constexpr int kMaxJobQueries = 16;
    static constexpr int kAvoidanceParamCount = 5;
    static constexpr int kMinAgentsPerJob = 50;

    CrowdManager();
    ~CrowdManager();
    CrowdManager(const CrowdManager&) = delete;
    CrowdManager& operator=(const CrowdManager&) = delete;

    /// False when out of memory.
    bool Init(float maxAgentRadius, const TiledNavMesh* mesh);
    void SetHeightSource(const NavHeightSource* source);
    /// The scheduler the per-agent stages run on; the process-wide one by default, null runs them inline.
    void SetJobScheduler(JobScheduler* scheduler)
    {
        m_Scheduler = scheduler;
        m_SchedulerSet = true;
    }

    /// -1 when no polygon lies near the position or memory runs out.
    int AddAgent(const float* pos, const CrowdAgentParams& params);
    void RemoveAgent(int index);
    const CrowdAgent* GetAgent(int index) const;
    CrowdAgent* GetEditableAgent(int index);
    int GetAgentCapacity() const { return m_AgentCapacity; }
    void UpdateAgentParameters(int index, const CrowdAgentParams& params);
    void SetAgentAreaCosts(int index, const float* costs, int count);
    const NavMeshQueryFilter* GetFilter(int index) const;
    const OffMeshTraversal* GetOffMeshTraversal(int index) const;

    bool RequestMoveTarget(int index, NavMeshPolyRef ref, const float* pos);
    bool AdjustMoveTarget(int index, NavMeshPolyRef ref, const float* pos);
    bool ResetMoveTarget(int index);
    void MoveAgent(int index, const float* pos);
    /// After the mesh changed under the agent.
    void ReplaceAgent(int index);
    void SetStopped(int index, bool stopped);
    /// The path length left to the target; +infinity when it lies beyond the corners seen.
    float GetRemainingDistance(int index);

    int AddObstacle();
    void RemoveObstacle(int index);
    int GetObstacleCapacity() const { return m_ObstacleCapacity; }
    CrowdObstacle* GetObstacle(int index);
    void SetObstaclePosition(int index, const float* pos);
    void SetObstacleVelocity(int index, const float* vel);
    void SetObstacleRadius(int index, float radius);
    void SetObstacleHeight(int index, float height);

    void Update(float dt, NavProfilerContext* context);

    const float* GetQueryExtents() const { return m_Ext; }
    const NavMeshQuery* GetNavMeshQuery() const { return m_NavQuery; }
    const ProximityGrid* GetGrid() const { return m_Grid; }
    int GetActiveAgentCount() const { return m_ActiveAgentCount; }
    /// The active list as the last update built it.
    const int* GetActiveAgents() const { return m_ActiveAgents; }
    const ObstacleAvoidanceParams& GetAvoidanceParams(int type) const { return m_AvoidanceParams[type]; }
    /// Groups the last update split its agents into.
    int GetLastJobGroupCount() const { return m_LastGroupCount; }

    /// 1 below 50 active agents or without workers, else
    /// min(min(4 × workers + 4, 16), active / 50).
    static int JobGroupCount(int workerCount, int activeCount);
    /// Consecutive ranges of the active list: range k takes remaining / (n − k).
    static void JobRanges(int activeCount, int groups, int* begins, int* counts);

    // The stages one job runs over its range of the active list.
    struct JobRange
    {
        CrowdManager* crowd;
        int begin, end;
        int queryIndex;
        float dt;
    };

private:
    bool GrowAgents(int capacity);
    bool GrowObstacles(int capacity);
    bool RebuildGrid();
    CrowdMoveRequest* FindRequest(int agent);
    CrowdMoveRequest* TakeRequest(int agent);
    bool AgentExists(int index) const;

    void UpdateMoveRequests();
    void UpdateTopology(float dt);
    void BuildGrid();
    void RunStage(int (*stage)(void*), int groups, float dt);
    void TakeSnapshot(bool withShapes);
    void TriggerOffMeshConnections();
    void ResolveCollisions();
    void TraverseOffMeshConnections(float dt);

    static int32_t StageNeighboursAndCorners(void* range);
    static int32_t StageSteering(void* range);
    static int32_t StageAvoidance(void* range);
    static int32_t StageMoveCorridors(void* range);

    void FindNeighbours(int activeIndex, CrowdAgent& agent);
    void UpdateBoundary(CrowdAgent& agent, const NavMeshQueryFilter& filter, NavMeshQuery& query);
    void UpdateCorners(CrowdAgent& agent, const NavMeshQueryFilter& filter, NavMeshQuery& query);
    bool CheckPathValidity(const CrowdAgent& agent, const NavMeshQueryFilter& filter) const;
    void Steer(int activeIndex, CrowdAgent& agent, float dt);
    void Avoid(int activeIndex, CrowdAgent& agent, ObstacleAvoidanceQuery& avoidance, float dt);
    void MoveCorridor(CrowdAgent& agent, const NavMeshQueryFilter& filter, NavMeshQuery& query, float dt);
    float ComputeRemainingDistance(CrowdAgent& agent, const NavMeshQuery& query);
    void ReleaseTraversal(int index);
    int NeighbourPriority(int activeIndex) const;
    const float* NeighbourPos(int activeIndex) const;

    const TiledNavMesh* m_Mesh = nullptr;
    JobScheduler* m_Scheduler = nullptr;
    bool m_SchedulerSet = false;
    float m_MaxAgentRadius = 0;
    float m_Ext[3] = {};

    // Agents live in blocks that never move, so growing keeps their corridors in place.
    CrowdAgent** m_Agents = nullptr;
    CrowdAgent** m_AgentBlocks = nullptr;
    int m_AgentBlockCount = 0;
    NavMeshQueryFilter* m_Filters = nullptr;
    OffMeshTraversal* m_Traversals = nullptr;
    int m_AgentCapacity = 0;
    int m_FreeAgent = -1;
    int* m_ActiveAgents = nullptr;
    int m_ActiveAgentCount = 0;

    CrowdObstacle* m_Obstacles = nullptr;
    uint8_t* m_ObstacleActive = nullptr;
    int m_ObstacleCapacity = 0;
    int* m_ActiveObstacles = nullptr;
    int m_ActiveObstacleCount = 0;

    CrowdMoveRequest* m_Requests = nullptr;
    int m_RequestCount = 0;

    NavMeshPolyRef* m_Traversed = nullptr;  // connections being crossed this frame
    int m_TraversedCount = 0;

    // Positions and velocities by active-list position, as the current stage began.
    float* m_SnapshotPos = nullptr;
    float* m_SnapshotVel = nullptr;
    // What the neighbour search reads of the others, packed by active-list position.
    struct AgentShape
    {
        float radius;
        float height;
        int priority;
    };
    AgentShape* m_SnapshotShape = nullptr;

    ProximityGrid* m_Grid = nullptr;
    int m_GridItems = 0;
    PathQueue m_PathQueue;
    NavMeshQuery* m_NavQuery = nullptr;
    NavMeshQuery* m_JobQueries[kMaxJobQueries] = {};
    ObstacleAvoidanceQuery* m_AvoidanceQueries = nullptr;
    ObstacleAvoidanceParams m_AvoidanceParams[kAvoidanceParamCount];
    int m_MaxPathQueueBudget = kPathQueueBudget;
    NavMeshPolyRef m_Scratch[kMaxPath];
    int m_LastGroupCount = 0;
};

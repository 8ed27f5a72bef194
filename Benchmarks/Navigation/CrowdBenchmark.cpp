// Crowd.Update200: one crowd update of 200 agents walking between random
// points of a walled 40 × 40 hall with pillars, on the calling thread. The
// peer "naive" runs the same per-agent steps over the same building blocks
// (corridor corners and shortcuts, local walls, steering with braking and
// separation, sampled avoidance, integration, four collision passes, corridor
// moves) but finds neighbours by scanning every other agent, with no grid.
// Agents that arrive get a new target: the crowd plans it in its updates
// through the path queue; the peer's paths are searched outside the timing.
// Crowd.Update400Jobs: 400 agents in the same hall, the per-agent stages on 3
// workers ("vorna") against none ("serial"); wall-clock time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/Core/CrowdManager.h"
#include "Runtime/Navigation/Core/NavMeshMath.h"

namespace
{
constexpr float kDt = 1.0f / 30.0f;
constexpr int kWarmUpFrames = 150;
constexpr int kMaxPlanningFrames = 3000;

struct MeshDeleter
{
    void operator()(TiledNavMesh* m) const { TiledNavMesh::Destroy(m); }
};
struct QueryDeleter
{
    void operator()(NavMeshQuery* q) const { NavMeshQuery::Destroy(q); }
};

std::unique_ptr<TiledNavMesh, MeshDeleter> LoadHall()
{
    std::ifstream file(std::string(VORNA_NAV_LARGE_FIXTURES) + "/crowdhall.mset", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<TiledNavMesh, MeshDeleter> mesh(TiledNavMesh::Create());
    if (bytes.empty() || mesh->InitFromTileSet(bytes.data(), bytes.size()) != kNavMeshSuccess)
        return nullptr;
    return mesh;
}

CrowdAgentParams Params(int i)
{
    CrowdAgentParams p;
    p.radius = 0.3f + 0.1f * float(i % 2);
    p.height = 2.0f;
    p.maxAcceleration = 8.0f;
    p.maxSpeed = 3.5f;
    p.priority = 50;
    p.updateFlags = kCrowdObstacleAvoidance | kCrowdAutoBraking | kCrowdAutoTraverseOffMesh;
    p.avoidanceType = 3;
    return p;
}

// Random points of the hall with their polygons, the same sequence for both
// sides: anywhere at first, then within 8 of where the agent stands, so that
// the path queue's budget keeps up with the arrivals.
struct Points
{
    std::mt19937 rng{200};
    std::uniform_real_distribution<float> u{0.6f, 39.4f};
    std::uniform_real_distribution<float> near{-8.0f, 8.0f};

    bool Next(const NavMeshQuery& query, const float* ext, const float* from, float* at, NavMeshPolyRef* ref)
    {
        for (int tries = 0; tries < 16; ++tries)
        {
            float p[3] = {u(rng), 0, u(rng)};
            if (from)
            {
                p[0] = std::clamp(from[0] + near(rng), 0.6f, 39.4f);
                p[2] = std::clamp(from[2] + near(rng), 0.6f, 39.4f);
            }
            if (NavMeshStatusSucceeded(query.FindNearestPoly(p, ext, NavMeshQueryFilter(), ref, at)) && *ref)
                return true;
        }
        return false;
    }
};

struct CrowdScene
{
    std::unique_ptr<TiledNavMesh, MeshDeleter> mesh;
    std::unique_ptr<JobScheduler> scheduler;
    std::unique_ptr<CrowdManager> crowd;
    std::vector<int> agents;
    Points points;

    bool Build(int count, int workers)
    {
        mesh = LoadHall();
        if (!mesh)
            return false;
        if (workers >= 0)
            scheduler = std::make_unique<JobScheduler>(workers, JobScheduler::kDefaultGroupCount, -1);
        crowd = std::make_unique<CrowdManager>();
        crowd->SetJobScheduler(scheduler.get());
        if (!crowd->Init(0.4f, mesh.get()))
            return false;
        while (int(agents.size()) < count)
        {
            float at[3];
            NavMeshPolyRef ref;
            if (!points.Next(*crowd->GetNavMeshQuery(), crowd->GetQueryExtents(), nullptr, at, &ref))
                return false;
            const int a = crowd->AddAgent(at, Params(int(agents.size())));
            if (a < 0)
                return false;
            agents.push_back(a);
            Retarget(a);
        }
        // Until every first path has been planned, then a while longer.
        for (int i = 0; i < kMaxPlanningFrames && Pending() > 0; ++i)
            Step();
        for (int i = 0; i < kWarmUpFrames; ++i)
            Step();
        return true;
    }

    int Pending() const
    {
        int n = 0;
        for (int a : agents)
            n += crowd->GetAgent(a)->requestPending ? 1 : 0;
        return n;
    }

    void Retarget(int a)
    {
        float at[3];
        NavMeshPolyRef ref;
        if (points.Next(*crowd->GetNavMeshQuery(), crowd->GetQueryExtents(), crowd->GetAgent(a)->npos, at, &ref))
            crowd->RequestMoveTarget(a, ref, at);
    }

    void Step()
    {
        crowd->Update(kDt, nullptr);
        for (int a : agents)
        {
            const CrowdAgent* ag = crowd->GetAgent(a);
            if (ag->remainingDistance >= 0 && ag->remainingDistance < 0.1f)
                Retarget(a);
        }
    }
};

// The peer: the crowd's per-agent steps written out over a plain agent list.
struct NaiveAgent
{
    PathCorridor corridor;
    LocalBoundary boundary;
    CrowdAgentParams params;
    NavMeshQueryFilter filter;
    CrowdNeighbour neis[CrowdAgent::kMaxNeighbours];
    int neiCount = 0;
    float corners[CrowdAgent::kMaxCorners * 3];
    uint8_t cornerFlags[CrowdAgent::kMaxCorners];
    NavMeshPolyRef cornerPolys[CrowdAgent::kMaxCorners];
    int cornerCount = 0;
    float pos[3], vel[3] = {}, dvel[3] = {}, nvel[3] = {}, disp[3] = {};
    float desiredSpeed = 0;
    float remaining = -1;
    bool braking = false;
};

float Len2D(const float* v) { return std::sqrt(v[0] * v[0] + v[2] * v[2]); }

struct NaiveScene
{
    std::unique_ptr<TiledNavMesh, MeshDeleter> mesh;
    std::unique_ptr<NavMeshQuery, QueryDeleter> query;
    std::vector<std::unique_ptr<NaiveAgent>> agents;
    ObstacleAvoidanceQuery avoidance;
    ObstacleAvoidanceParams avoidanceParams = ObstacleAvoidanceParams::ForType(3);
    Points points;
    std::vector<NavMeshPolyRef> path = std::vector<NavMeshPolyRef>(256);
    float ext[3] = {0.8f, 0.6f, 0.8f};

    bool Build(int count)
    {
        mesh = LoadHall();
        if (!mesh)
            return false;
        query.reset(NavMeshQuery::Create(mesh.get(), 4096));
        while (int(agents.size()) < count)
        {
            auto ag = std::make_unique<NaiveAgent>();
            ag->params = Params(int(agents.size()));
            NavMeshPolyRef ref;
            if (!ag->corridor.Init(mesh.get(), 256) || !points.Next(*query, ext, nullptr, ag->pos, &ref))
                return false;
            ag->corridor.Reset(ref, ag->pos);
            agents.push_back(std::move(ag));
            Retarget(*agents.back());
        }
        for (int i = 0; i < kWarmUpFrames; ++i)
            Step();
        return true;
    }

    void Retarget(NaiveAgent& ag)
    {
        float at[3];
        NavMeshPolyRef ref;
        if (!points.Next(*query, ext, ag.pos, at, &ref))
            return;
        NavMeshStatus s = query->InitSlicedFindPath(ag.corridor.GetFirstPoly(), ref, ag.pos, at, ag.filter);
        while (NavMeshStatusInProgress(s))
            s = query->UpdateSlicedFindPath(1 << 20, nullptr);
        int n = 0;
        query->FinalizeSlicedFindPath(path.data(), &n, 256);
        if (n > 0)
        {
            float target[3];
            navmath::Copy(target, at);
            if (path[size_t(n - 1)] != ref)
                query->ClosestPointOnPoly(path[size_t(n - 1)], at, target);
            ag.corridor.SetCorridor(target, path.data(), n, false);
        }
    }

    void Neighbours(NaiveAgent& ag)
    {
        ag.neiCount = 0;
        for (size_t j = 0; j < agents.size(); ++j)
        {
            const NaiveAgent& o = *agents[j];
            if (&o == &ag || o.params.priority < ag.params.priority)
                continue;
            if (ag.pos[1] > o.pos[1] + o.params.height || o.pos[1] > ag.pos[1] + ag.params.height)
                continue;
            const float diff[3] = {o.pos[0] - ag.pos[0], 0, o.pos[2] - ag.pos[2]};
            const float dist = Len2D(diff);
            const float gap = dist - ag.params.radius - o.params.radius;
            float time = 0;
            if (gap > 1e-5f)
                time = dist * gap / (diff[0] * (ag.vel[0] - o.vel[0]) + diff[2] * (ag.vel[2] - o.vel[2]));
            if (!(time >= 0 && time <= 2.0f))
                continue;
            int at = ag.neiCount;
            while (at > 0 && ag.neis[at - 1].time > time)
                --at;
            if (at >= CrowdAgent::kMaxNeighbours)
                continue;
            const int last = ag.neiCount < CrowdAgent::kMaxNeighbours ? ag.neiCount : CrowdAgent::kMaxNeighbours - 1;
            for (int k = last; k > at; --k)
                ag.neis[k] = ag.neis[k - 1];
            ag.neis[at] = {int(j), time};
            if (ag.neiCount < CrowdAgent::kMaxNeighbours)
                ++ag.neiCount;
        }
    }

    void Step()
    {
        using namespace navmath;
        for (auto& p : agents)
        {
            NaiveAgent& ag = *p;
            Neighbours(ag);
            const float range = 2 * Len2D(ag.vel) + ag.params.radius;
            if (ag.corridor.GetPathCount() <= 1 ||
                (ag.cornerCount > 0 && (ag.cornerFlags[0] & kNavMeshStraightPathEnd)))
                ag.boundary.Reset();
            else if (Dist2DSqr(ag.pos, ag.boundary.GetCenter()) >= range * range / 16)
                ag.boundary.Update(ag.corridor.GetFirstPoly(), ag.pos, range, *query, ag.filter);
            ag.corridor.FindCorners(ag.corners, ag.cornerFlags, ag.cornerPolys, &ag.cornerCount, 3, *query);
            if (ag.cornerCount == 1 && Dist2DSqr(ag.pos, ag.corners) >= 1e-4f)
                ag.corridor.OptimizePathVisibility(ag.corners, *query, ag.filter);
            else if (ag.cornerCount >= 2 && Dist2DSqr(ag.pos, ag.corners + 3) >= 1e-4f)
            {
                float t = 0, n[3], direct = 0, c0 = 0, c1 = 0;
                query->CostRaycast(ag.corridor.GetFirstPoly(), ag.pos, ag.corners + 3, ag.filter, &t, n, &direct,
                                   nullptr, nullptr);
                if (t == 1.0f)
                {
                    query->CostRaycast(ag.corridor.GetFirstPoly(), ag.pos, ag.corners, ag.filter, &t, n, &c0, nullptr,
                                       nullptr);
                    query->CostRaycast(ag.cornerPolys[0], ag.corners, ag.corners + 3, ag.filter, &t, n, &c1, nullptr,
                                       nullptr);
                    if (direct < c0 + c1)
                        ag.corridor.OptimizePathVisibility(ag.corners + 3, *query, ag.filter);
                }
            }
        }
        for (auto& p : agents)
        {
            NaiveAgent& ag = *p;
            ag.braking = false;
            float dir[3] = {0, 0, 0};
            const float* aim = ag.cornerCount > 0 ? ag.corners : ag.corridor.GetTarget();
            Set(dir, aim[0] - ag.pos[0], 0, aim[2] - ag.pos[2]);
            const float len = Len2D(dir);
            if (len > 0)
                Set(dir, dir[0] / len, 0, dir[2] / len);
            float speed = ag.params.maxSpeed;
            const float h = 2 * ag.params.radius;
            float goal = 1e30f;
            if (ag.cornerCount == 0)
                goal = Dist2D(ag.pos, ag.corridor.GetTarget());
            else if (ag.cornerFlags[ag.cornerCount - 1] & kNavMeshStraightPathEnd)
                goal = Dist2D(ag.pos, &ag.corners[(ag.cornerCount - 1) * 3]);
            const float d = Min(goal, h), v = Len2D(ag.vel), s = v * kDt;
            if ((d < s + 1e-4f && d < h) || (s > h && Min(goal, s) < s))
            {
                speed = 0;
                const NavMeshPolyRef last = ag.corridor.GetLastPoly();
                float target[3];
                Copy(target, ag.corridor.GetTarget());
                ag.corridor.SetCorridor(target, &last, 1, false);
                ag.corridor.SetPos(target);
                Copy(ag.pos, target);
                Set(ag.vel, 0, 0, 0);
                ag.boundary.Reset();
                ag.braking = true;
            }
            else if (d < h && d * ag.params.maxSpeed < h * v)
            {
                speed = v - v * v * kDt / (2 * d);
                ag.boundary.Reset();
                ag.braking = true;
            }
            ag.desiredSpeed = speed;
            Set(ag.dvel, dir[0] * speed, 0, dir[2] * speed);
            const float sep = 2.5f * ag.params.radius;
            float disp[3] = {0, 0, 0}, count = 0;
            for (int k = 0; k < ag.neiCount; ++k)
            {
                const NaiveAgent& o = *agents[size_t(ag.neis[k].index)];
                const float diff[3] = {ag.pos[0] - o.pos[0], 0, ag.pos[2] - o.pos[2]};
                const float dist = Len2D(diff);
                if (dist * dist < 1e-5f || dist > sep)
                    continue;
                const float q = dist / sep;
                const float w = 0.7f * (1 - q * q);
                disp[0] += diff[0] * w / dist;
                disp[2] += diff[2] * w / dist;
                count += 1;
            }
            if (count > 1e-4f)
            {
                ag.dvel[0] += disp[0] / count;
                ag.dvel[2] += disp[2] / count;
                const float l2 = ag.dvel[0] * ag.dvel[0] + ag.dvel[2] * ag.dvel[2];
                if (l2 > speed * speed)
                {
                    ag.dvel[0] *= speed * speed / l2;
                    ag.dvel[2] *= speed * speed / l2;
                }
            }
        }
        for (auto& p : agents)
        {
            NaiveAgent& ag = *p;
            avoidance.Reset();
            for (int k = 0; k < ag.neiCount; ++k)
            {
                const NaiveAgent& o = *agents[size_t(ag.neis[k].index)];
                avoidance.AddCircle(o.pos, o.params.radius, 0.5f, o.vel, o.dvel);
            }
            for (int k = 0; k < ag.boundary.GetSegmentCount(); ++k)
            {
                const float* s = ag.boundary.GetSegment(k);
                if (TriArea2D(ag.pos, s, s + 3) >= 0.0f)
                    avoidance.AddSegment(s, s + 3);
            }
            avoidance.SampleVelocityAdaptive(ag.pos, ag.params.radius, ag.desiredSpeed, ag.vel, ag.dvel, ag.nvel,
                                             avoidanceParams);
            Mad(ag.pos, ag.pos, ag.vel, kDt);
            const float* target = ag.braking ? ag.dvel : ag.nvel;
            if (ag.braking && Len2D(ag.dvel) <= Len2D(ag.vel))
                Copy(ag.vel, ag.dvel);
            else
            {
                float dv[3];
                Sub(dv, target, ag.vel);
                const float ds = Len2D(dv), maxDelta = ag.params.maxAcceleration * kDt;
                if (ds > maxDelta)
                    Set(dv, dv[0] * maxDelta / ds, dv[1] * maxDelta / ds, dv[2] * maxDelta / ds);
                Add(ag.vel, ag.vel, dv);
            }
        }
        for (int pass = 0; pass < 4; ++pass)
        {
            for (size_t i = 0; i < agents.size(); ++i)
            {
                NaiveAgent& ag = *agents[i];
                Set(ag.disp, 0, 0, 0);
                float count = 0;
                for (int k = 0; k < ag.neiCount; ++k)
                {
                    const NaiveAgent& o = *agents[size_t(ag.neis[k].index)];
                    float diff[3] = {ag.pos[0] - o.pos[0], 0, ag.pos[2] - o.pos[2]};
                    const float d2 = diff[0] * diff[0] + diff[2] * diff[2];
                    const float rsum = ag.params.radius + o.params.radius;
                    if (d2 > rsum * rsum)
                        continue;
                    const float dist = std::sqrt(d2);
                    float w = 0.01f;
                    if (dist < 1e-4f)
                    {
                        Set(diff, -ag.dvel[2], 0, ag.dvel[0]);
                        if (int(i) > ag.neis[k].index)
                            Set(diff, -diff[0], 0, -diff[2]);
                    }
                    else
                        w = 0.5f * (rsum - dist) * 0.7f / dist;
                    ag.disp[0] += diff[0] * w;
                    ag.disp[2] += diff[2] * w;
                    count += 1;
                }
                if (count > 1e-4f)
                    Set(ag.disp, ag.disp[0] / count, 0, ag.disp[2] / count);
            }
            for (auto& p : agents)
                Add(p->pos, p->pos, p->disp);
        }
        for (auto& p : agents)
        {
            NaiveAgent& ag = *p;
            ag.corridor.MovePosition(ag.pos, *query, ag.filter);
            Copy(ag.pos, ag.corridor.GetPos());
            ag.corridor.FindCorners(ag.corners, ag.cornerFlags, ag.cornerPolys, &ag.cornerCount, 4, *query);
            ag.remaining = ag.cornerCount == 0 ? Dist(ag.pos, ag.corridor.GetTarget()) : 1e30f;
            if (ag.cornerCount > 0 && (ag.cornerFlags[ag.cornerCount - 1] & kNavMeshStraightPathEnd))
            {
                ag.remaining = Dist(ag.pos, ag.corners);
                for (int i = 1; i < ag.cornerCount; ++i)
                    ag.remaining += Dist(&ag.corners[(i - 1) * 3], &ag.corners[i * 3]);
            }
        }
    }

    void RetargetArrived()
    {
        for (auto& p : agents)
            if (p->remaining >= 0 && p->remaining < 0.1f)
                Retarget(*p);
    }
};

void CrowdUpdate200Vorna(benchmark::State& state)
{
    CrowdScene scene;
    if (!scene.Build(200, -1))
    {
        state.SkipWithError("the hall did not load");
        return;
    }
    int64_t neighbours = 0;
    for (auto _ : state)
    {
        scene.Step();
        for (int a : scene.agents)
            neighbours += scene.crowd->GetAgent(a)->neiCount;
    }
    state.counters["neighbours"] = benchmark::Counter(double(neighbours) / 200.0, benchmark::Counter::kAvgIterations);
    state.counters["pending"] = scene.Pending();
}

void CrowdUpdate200Naive(benchmark::State& state)
{
    NaiveScene scene;
    if (!scene.Build(200))
    {
        state.SkipWithError("the hall did not load");
        return;
    }
    int64_t neighbours = 0;
    for (auto _ : state)
    {
        scene.Step();
        state.PauseTiming();
        for (auto& p : scene.agents)
            neighbours += p->neiCount;
        scene.RetargetArrived();
        state.ResumeTiming();
    }
    state.counters["neighbours"] = benchmark::Counter(double(neighbours) / 200.0, benchmark::Counter::kAvgIterations);
}

void CrowdUpdate400Jobs(benchmark::State& state, int workers)
{
    CrowdScene scene;
    if (!scene.Build(400, workers))
    {
        state.SkipWithError("the hall did not load");
        return;
    }
    for (auto _ : state)
        scene.Step();
}
}  // namespace

BENCHMARK(CrowdUpdate200Vorna)->Name("Crowd.Update200/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(CrowdUpdate200Naive)->Name("Crowd.Update200/naive")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CrowdUpdate400Jobs, vorna, 3)
    ->Name("Crowd.Update400Jobs/vorna")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CrowdUpdate400Jobs, serial, 0)
    ->Name("Crowd.Update400Jobs/serial")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

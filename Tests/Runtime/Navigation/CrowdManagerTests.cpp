// The crowd over the writer's rooms: agents added, planned, steered apart,
// pushed out of each other, braked, queued at off-mesh connections and
// re-placed; positions checked against shapely's polygons, overlaps against
// hand-worked tables, neighbour sets against a brute-force scan, and the
// threaded update against the serial one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/Core/CrowdManager.h"
#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

namespace
{
// Thirty updates make one simulated second; the frame counts below are to be read that way.
constexpr float kDt = 1.0f / 30.0f;

struct Crowd
{
    // Declared before the crowd and so destroyed after it: the crowd was initialised with a plain
    // pointer to this mesh. Some tests also reload or remove its tile through this member.
    NavMeshPtr mesh;
    std::unique_ptr<CrowdManager> crowd;
};

Crowd MakeCrowd(const char* fixture, float maxRadius = 0.6f, JobScheduler* scheduler = nullptr)
{
    Crowd c;
    c.mesh = LoadNavMesh(fixture);
    c.crowd = std::make_unique<CrowdManager>();
    c.crowd->SetJobScheduler(scheduler);
    // A crowd that fails to initialise is dropped, which leaves a null pointer for the ASSERT at
    // the start of each test to catch.
    if (c.mesh && !c.crowd->Init(maxRadius, c.mesh.get()))
        c.crowd.reset();
    return c;
}

// The default of 7 sets the three lowest flag bits. A test that wants one behaviour by itself
// passes that flag instead, so that the others do not disturb its figures.
CrowdAgentParams Params(float radius = 0.5f, int priority = 50, uint8_t flags = 7)
{
    CrowdAgentParams p;
    p.radius = radius;
    p.height = 2.0f;
    p.maxAcceleration = 8.0f;
    // The expected values below are worked out with this speed as a literal 3.5, so a change here
    // has to be carried through to them.
    p.maxSpeed = 3.5f;
    p.priority = priority;
    p.updateFlags = flags;
    p.avoidanceType = 3;
    return p;
}

// The polygon under pos, as the crowd's own query finds it.
NavMeshPolyRef PolyAt(CrowdManager& crowd, const float* pos, float* at)
{
    // Stays 0 when no polygon lies within the query extents, which callers take as a failure. The
    // search uses a default filter and not the filter of an agent.
    NavMeshPolyRef ref = 0;
    crowd.GetNavMeshQuery()->FindNearestPoly(pos, crowd.GetQueryExtents(), NavMeshQueryFilter(), &ref, at);
    return ref;
}

bool MoveTo(CrowdManager& crowd, int agent, float x, float z)
{
    const float p[3] = {x, 0, z};
    float at[3];
    const NavMeshPolyRef ref = PolyAt(crowd, p, at);
    // The request goes to the snapped point on the polygon and not to the point asked for. False
    // means either that no polygon was near or that the crowd refused the request, and RunHall
    // uses this to try another point.
    return ref && crowd.RequestMoveTarget(agent, ref, at);
}

// Gives back the agent's index, or -1 when the crowd cannot place it. The start height is 0.
int Add(CrowdManager& crowd, float x, float z, const CrowdAgentParams& params = Params())
{
    const float p[3] = {x, 0, z};
    return crowd.AddAgent(p, params);
}

float Dist2D(const float* a, float x, float z)
{
    // Height is left out: x and z are elements 0 and 2 of a position.
    return std::hypot(a[0] - x, a[2] - z);
}
}  // namespace

TEST(Crowd, NothingHappensWithoutActiveAgents)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    const int obstacle = c.crowd->AddObstacle();
    ASSERT_EQ(obstacle, 0);
    const float op[3] = {3, 0, 3};
    c.crowd->SetObstaclePosition(obstacle, op);
    c.crowd->SetObstacleRadius(obstacle, 0.5f);
    const int agent = Add(*c.crowd, 2, 2);
    ASSERT_EQ(agent, 0);
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 10, 2));
    // The agent is removed while its move request still waits for an update, so the next update
    // must not serve a request without an owner.
    c.crowd->RemoveAgent(agent);
    c.crowd->Update(kDt, nullptr);
    // No grid was built, no group run, and the removed agent's request went nowhere.
    EXPECT_EQ(c.crowd->GetActiveAgentCount(), 0);
    EXPECT_EQ(c.crowd->GetGrid()->GetItemCount(), 0);
    EXPECT_EQ(c.crowd->GetLastJobGroupCount(), 0);
    // A zero step does nothing either, even with an agent.
    const int again = Add(*c.crowd, 2, 2);
    // The slot of the removed agent is free again and is handed out first.
    EXPECT_EQ(again, 0);
    c.crowd->Update(0.0f, nullptr);
    EXPECT_EQ(c.crowd->GetGrid()->GetItemCount(), 0);
}

TEST(Crowd, UpdateTimesMoveRequestsAndTheGrid)
{
    // Writes a start as the label and a stop as its negative. One list then shows the order of the
    // timers and whether they nest.
    struct Recorder : NavProfilerContext
    {
        std::vector<int> events;
        void StartTimer(int label) override { events.push_back(label); }
        void StopTimer(int label) override { events.push_back(-label); }
    };
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    Recorder recorder;
    c.crowd->Update(kDt, &recorder);
    // Without active agents the update returns before it starts a timer.
    EXPECT_TRUE(recorder.events.empty());
    Add(*c.crowd, 2, 2);
    c.crowd->Update(kDt, &recorder);
    // Timer 6 stops before timer 4 starts, so the two stages follow one another and do not nest.
    // Both run although the agent has no target.
    EXPECT_EQ(recorder.events, (std::vector<int>{6, -6, 4, -4}));
}

TEST(Crowd, AddingFarFromTheMeshFailsAndCapacityDoubles)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    EXPECT_EQ(c.crowd->GetAgentCapacity(), 4);
    EXPECT_EQ(Add(*c.crowd, 50, 50), -1);
    EXPECT_EQ(Add(*c.crowd, 25.5f, 9.0f), -1);  // beyond the half extents of every polygon
    // There is floor below this point, but 5 units down, farther than the query looks vertically.
    const float high[3] = {2, 5, 2};
    EXPECT_EQ(c.crowd->AddAgent(high, Params()), -1);
    // Fills the four initial slots at x = 1.5 to 4.5. The next agent is the fifth and forces the
    // growth from 4 to 8.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Add(*c.crowd, 1.5f + i, 1.5f), i);
    EXPECT_EQ(c.crowd->GetAgentCapacity(), 4);
    EXPECT_EQ(Add(*c.crowd, 1.5f, 8.5f), 4);
    EXPECT_EQ(c.crowd->GetAgentCapacity(), 8);
    // Earlier agents keep their state across the growth.
    const CrowdAgent* first = c.crowd->GetAgent(0);
    EXPECT_TRUE(first->active);
    EXPECT_FLOAT_EQ(first->npos[0], 1.5f);
    EXPECT_EQ(first->state, kCrowdAgentIdle);
    // Minus one means that there is no remaining distance to speak of, as opposed to 0, which
    // means arrived.
    EXPECT_EQ(first->remainingDistance, -1.0f);
    EXPECT_EQ(first->corridor.GetPathCount(), 1);
    // A freed slot is taken first.
    c.crowd->RemoveAgent(2);
    EXPECT_FALSE(c.crowd->GetAgent(2)->active);
    EXPECT_EQ(Add(*c.crowd, 3.5f, 9.5f), 2);
    // With slot 2 taken again, the next free one follows the five in use.
    EXPECT_EQ(Add(*c.crowd, 4.5f, 9.5f), 5);
    // A walkable mask nothing passes finds no polygon.
    CrowdAgentParams none = Params();
    none.walkableMask = 0;
    EXPECT_EQ(Add(*c.crowd, 1.5f, 1.5f, none), -1);
}

TEST(Crowd, HundredAgentsCrossTheRoomAndStayOnTheMesh)
{
    Crowd c = MakeCrowd("crowdroom", 0.3f);
    ASSERT_TRUE(c.crowd);
    struct Goal
    {
        int agent;
        float x, z;
        // Simulated seconds until the first arrival, or -1 before it.
        float reached;
    };
    std::vector<Goal> goals;
    // Two columns of 50 facing each other across the room, each bound for the other side.
    for (int i = 0; i < 100; ++i)
    {
        const bool west = i < 50;
        const int k = i % 50;
        // Each side is a block of 5 by 10. The west columns stand at x = 0.5 to 3.3 and the east
        // ones at 16.5 to 19.3, with rows from z = 0.5 to 10.4. A step of 0.7 is more than the
        // diameter of 0.5, so no two agents overlap at the start.
        const float x = (west ? 0.5f : 16.5f) + float(k % 5) * 0.7f;
        const float z = 0.5f + float(k / 5) * 1.1f;
        const int agent = Add(*c.crowd, x, z, Params(0.25f));
        ASSERT_GE(agent, 0) << x << " " << z;
        // Moving by 16 puts each block on the other's starting places: 0.5 goes to 16.5 and 16.5
        // to 0.5, along the same row. The two crowds have to pass through each other.
        const float gx = west ? x + 16.0f : x - 16.0f;
        ASSERT_TRUE(MoveTo(*c.crowd, agent, gx, z));
        goals.push_back({agent, gx, z, -1.0f});
    }
    std::ostringstream covers;
    int checks = 0;
    // At most a minute of simulated time, cut short once all agents have arrived.
    for (int frame = 1; frame <= int(60.0f / kDt); ++frame)
    {
        c.crowd->Update(kDt, nullptr);
        bool all = true;
        for (Goal& g : goals)
        {
            const CrowdAgent* ag = c.crowd->GetAgent(g.agent);
            // Only the first arrival counts. An agent that is later nudged off its goal by others
            // still counts as arrived.
            if (g.reached < 0 && Dist2D(ag->npos, g.x, g.z) < 0.05f)
                g.reached = float(frame) * kDt;
            all = all && g.reached >= 0;
            // Twice a second the polygon each agent claims to stand on is written out with its
            // position. The oracle then judges the pairs in one run after the loop.
            if (frame % 15 == 0)
            {
                covers << ag->corridor.GetFirstPoly() << " " << ag->npos[0] << " " << ag->npos[2] << "\n";
                ++checks;
            }
        }
        if (all)
            break;
    }
    for (const Goal& g : goals)
        EXPECT_GE(g.reached, 0.0f) << "agent " << g.agent << " at " << c.crowd->GetAgent(g.agent)->npos[0] << ", "
                                   << c.crowd->GetAgent(g.agent)->npos[2] << " bound for " << g.x << ", " << g.z;
    const std::vector<std::string> lines = RunNavOracle("covers", "crowdroom", "", covers.str());
    // One answer is expected for each position written. A short answer would otherwise look like a
    // mere miscount of the good ones.
    ASSERT_EQ(int(lines.size()), checks);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ok"), checks);
}

// Overlapping idle agents (and an obstacle) after one update: four passes of
// pushes of factor × (radius sum − distance) × 0.7 along the line between them,
// averaged over the overlaps of each. The figures are worked by hand pass by
// pass from the starting gaps.
TEST(Crowd, CollisionsResolveInFourPasses)
{
    struct Case
    {
        const char* name;
        std::vector<float> xs;       // agents along z = 5, radius 0.5
        // The priority as handed to the agent, where a larger number means more important. The
        // case names speak of a scale that runs the other way.
        std::vector<int> priorities;
        float obstacleX;             // < 0: none
        // The x of each agent after the update, in the order of xs.
        std::vector<float> expected;
    };
    // In the pair cases the four gaps add up to 0.4 + 0.12 + 0.036 + 0.0108 = 0.5668, and 0.7 of
    // that is 0.39676. Agents of equal priority take 0.19838 each, while a yielding agent, or one
    // against an obstacle, takes the whole 0.39676.
    const Case cases[] = {
        // 0.6 apart, both take half: gaps 0.4, 0.12, 0.036, 0.0108 close by 0.7 each pass.
        {"equal pair", {5.0f, 5.6f}, {50, 50}, -1, {5.0f - 0.19838f, 5.6f + 0.19838f}},
        // The less important one (99, stored 0) takes it all; the other stays.
        {"priority 99 against 50", {5.0f, 5.6f}, {0, 50}, -1, {5.0f - 0.39676f, 5.6f}},
        {"two of priority 99", {5.0f, 5.6f}, {0, 0}, -1, {5.0f - 0.19838f, 5.6f + 0.19838f}},
        // Against an obstacle of radius 0.5 the agent takes the whole push.
        {"against an obstacle", {5.6f}, {50}, 5.0f, {5.6f + 0.39676f}},
        // Three in a row 0.8 apart: the middle one is pushed both ways and stays;
        // the ends move by 0.07, 0.0455, 0.029575, 0.01922375.
        {"three in a row", {5.0f, 5.8f, 6.6f}, {50, 50, 50}, -1, {4.83570125f, 5.8f, 6.76429875f}},
        // Unequal gaps (0.6 and 0.8): the middle one moves by the average of its two
        // pushes, +0.14 and -0.07 in the first pass.
        {"three unevenly", {5.0f, 5.6f, 6.4f}, {50, 50, 50}, -1, {4.703956875f, 5.649595f, 6.596853125f}},
    };
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // A new crowd for each case, so that no agent or obstacle of the last one pushes along.
        Crowd c = MakeCrowd("crowdroom");
        ASSERT_TRUE(c.crowd);
        std::vector<int> agents;
        for (size_t i = 0; i < tc.xs.size(); ++i)
            agents.push_back(Add(*c.crowd, tc.xs[i], 5.5f, Params(0.5f, tc.priorities[i])));
        // With a radius of 0.5 the obstacle gives the same radius sum of 1.0 as a second agent
        // would, so the gaps of the pair cases apply again.
        if (tc.obstacleX >= 0)
        {
            const int o = c.crowd->AddObstacle();
            const float p[3] = {tc.obstacleX, 0, 5.5f};
            c.crowd->SetObstaclePosition(o, p);
            c.crowd->SetObstacleRadius(o, 0.5f);
            c.crowd->SetObstacleHeight(o, 2.0f);
        }
        // No agent has a target, so whatever they move by in this one update comes from the
        // pushes.
        c.crowd->Update(kDt, nullptr);
        for (size_t i = 0; i < agents.size(); ++i)
        {
            const CrowdAgent* ag = c.crowd->GetAgent(agents[i]);
            // In the uneven row the middle agent moves by 0.035, 0.0105, 0.00315 and 0.000945,
            // each the mean of two opposite pushes. That makes 0.049595 and puts it at 5.649595.
            EXPECT_NEAR(ag->npos[0], tc.expected[i], 2e-5f) << "agent " << i;
            // The agents stand in a line along x, so no push has a part along z.
            EXPECT_NEAR(ag->npos[2], 5.5f, 1e-6f) << "agent " << i;
        }
    }
}

TEST(Crowd, CoincidentAgentsPartSideways)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    // The tiny radius limits the effect to one pass: after moving 0.035 each they are 0.07 apart,
    // more than the radius sum of 0.04, so the later passes find no overlap.
    const int a = Add(*c.crowd, 2.5f, 5.5f, Params(0.02f));
    const int b = Add(*c.crowd, 2.5f, 5.5f, Params(0.02f));
    // Agents at the same point have no line between them to be pushed along. The shared target
    // gives them a heading, and they part at right angles to it.
    ASSERT_TRUE(MoveTo(*c.crowd, a, 4.5f, 5.5f));
    ASSERT_TRUE(MoveTo(*c.crowd, b, 4.5f, 5.5f));
    c.crowd->Update(kDt, nullptr);
    // Both steer along +x at 3.5; the first in the list goes +z by 0.01 × 3.5, the second -z.
    const CrowdAgent* ga = c.crowd->GetAgent(a);
    const CrowdAgent* gb = c.crowd->GetAgent(b);
    EXPECT_FLOAT_EQ(ga->dvel[0], 3.5f);
    EXPECT_NEAR(ga->npos[2], 5.5f + 0.035f, 1e-6f);
    EXPECT_NEAR(gb->npos[2], 5.5f - 0.035f, 1e-6f);
    // Along x neither has moved yet, although the desired velocity already points that way.
    EXPECT_NEAR(ga->npos[0], 2.5f, 1e-6f);
    EXPECT_NEAR(gb->npos[0], 2.5f, 1e-6f);
}

TEST(Crowd, UnreachableTargetStopsAtThePartialPathsEnd)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    const int agent = Add(*c.crowd, 15.5f, 3.5f, Params(0.3f));
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 25.5f, 3.5f));  // the island beyond the east wall
    // Ten seconds, while the 4.5 units to the wall take less than two at full speed. The rest
    // shows that the agent stays where it stopped.
    for (int i = 0; i < 300; ++i)
        c.crowd->Update(kDt, nullptr);
    const CrowdAgent* ag = c.crowd->GetAgent(agent);
    // Partial and valid together: the corridor can be used, but it does not reach the polygon that
    // was asked for.
    EXPECT_TRUE(ag->corridor.IsPartial());
    EXPECT_TRUE(ag->corridor.IsValid());
    // The closest point of the last polygon reached to the target: the wall at x = 20.
    EXPECT_NEAR(ag->corridor.GetTarget()[0], 20.0f, 1e-4f);
    EXPECT_NEAR(ag->corridor.GetTarget()[2], 3.5f, 1e-4f);
    EXPECT_NEAR(ag->npos[0], 20.0f, 1e-4f);
    EXPECT_NEAR(ag->npos[2], 3.5f, 1e-4f);
    // Exactly zero and not just small, because arrival sets the velocity and does not let it fade
    // out.
    EXPECT_EQ(ag->vel[0], 0.0f);
    EXPECT_EQ(ag->vel[2], 0.0f);
    // Measured to the end of the partial path, so it falls to 0 although the requested target is
    // still 5.5 units away.
    EXPECT_NEAR(c.crowd->GetRemainingDistance(agent), 0.0f, 1e-4f);
}

TEST(Crowd, SecondAgentWaitsAtABusyConnection)
{
    Crowd c = MakeCrowd("crowdlink", 0.5f);
    ASSERT_TRUE(c.crowd);
    CrowdAgentParams p = Params(0.3f);
    // Agent a starts one unit nearer to the connection and should get there first. The goals are
    // 1.5 apart, so that the two do not fight over one spot on the far side.
    const int a = Add(*c.crowd, 2.0f, 3.0f, p);
    const int b = Add(*c.crowd, 1.0f, 3.0f, p);
    ASSERT_TRUE(MoveTo(*c.crowd, a, 8.5f, 3.0f));
    ASSERT_TRUE(MoveTo(*c.crowd, b, 8.5f, 4.5f));
    bool bWaited = false, aCrossed = false;
    int bothTraversing = 0;
    for (int frame = 0; frame < 600; ++frame)
    {
        c.crowd->Update(kDt, nullptr);
        const CrowdAgent* ga = c.crowd->GetAgent(a);
        const CrowdAgent* gb = c.crowd->GetAgent(b);
        // Counted and checked after the loop: one connection must carry only one of them at a
        // time.
        if (ga->state == kCrowdAgentTraversing && gb->state == kCrowdAgentTraversing)
            ++bothTraversing;
        if (ga->state == kCrowdAgentTraversing && gb->state == kCrowdAgentWaiting)
        {
            bWaited = true;
            EXPECT_EQ(gb->desiredSpeed, 0.0f);
        }
        const OffMeshTraversal* tr = c.crowd->GetOffMeshTraversal(a);
        if (ga->state == kCrowdAgentTraversing)
        {
            aCrossed = true;
            // The approach to the start, then the connection itself.
            const float ta = std::min(2.25f * p.radius, 0.15f * tr->tmax);
            // With radius 0.3 and a length of 3, the approach takes min(0.675, 0.45) = 0.45 of t.
            // After one step t is 0.2333 and the agent is 0.52 of the way to the start point;
            // after three it is 0.7, which is (0.7 - 0.45) / 2.55 = 0.098 of the connection.
            float expected[3];
            if (tr->t < ta)
                navmath::Lerp(expected, tr->initPos, tr->startPos, tr->t / ta);
            else
                navmath::Lerp(expected, tr->startPos, tr->endPos, (tr->t - ta) / (tr->tmax - ta));
            EXPECT_NEAR(ga->npos[0], expected[0], 1e-5f);
            EXPECT_NEAR(ga->npos[2], expected[2], 1e-5f);
            EXPECT_NEAR(tr->tmax, 3.0f, 1e-4f);
            // The parameter t is a distance and grows at twice the top speed, 7 × 1/30 = 0.2333 an
            // update, so it must be a whole number of such steps.
            EXPECT_NEAR(std::fmod(tr->t, kDt * 2 * p.maxSpeed), 0.0f, 1e-4f);
        }
        // Both are over and walking again, so there is nothing more to see.
        if (ga->npos[0] > 6 && gb->npos[0] > 6 && ga->state == kCrowdAgentWalking && gb->state == kCrowdAgentWalking)
            break;
    }
    EXPECT_TRUE(aCrossed);
    EXPECT_TRUE(bWaited);
    EXPECT_EQ(bothTraversing, 0);
    EXPECT_GT(c.crowd->GetAgent(a)->npos[0], 6.0f);
    EXPECT_GT(c.crowd->GetAgent(b)->npos[0], 6.0f);
    // A polygon reference of 0 shows that the traversal record was released when the agent left
    // the connection.
    EXPECT_EQ(c.crowd->GetOffMeshTraversal(a)->polyRef, 0u);
}

TEST(Crowd, BrakingSlowsThenSnapsToTheTarget)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    // Braking is the one behaviour switched on, so nothing but the distance to the target alters
    // the desired speed.
    const int agent = Add(*c.crowd, 1.5f, 1.5f, Params(0.5f, 50, kCrowdAutoBraking));
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 4.25f, 1.5f));
    bool slowed = false, arrived = false;
    for (int frame = 0; frame < 300 && !arrived; ++frame)
    {
        // Speed and distance are read before the update, because the pointer shows the live agent.
        // From them the test predicts which branch the update will take.
        const CrowdAgent* ag = c.crowd->GetAgent(agent);
        const float v = std::hypot(ag->vel[0], ag->vel[2]);
        const float d = Dist2D(ag->npos, 4.25f, 1.5f);
        // Twice the radius, here 1: the distance within which braking may begin.
        const float h = 2 * 0.5f;
        // The agent would cover what is left within this step, so the update is expected to put it
        // on the target.
        const bool arriving = d < v * kDt + 1e-4f && d < h;
        // Braking starts once the share of the distance left is smaller than the share of top
        // speed in use. At 3.5 that is from d = 1 on, at 1.75 only from d = 0.5.
        const bool slowing = !arriving && d < h && d * 3.5f < h * v;
        c.crowd->Update(kDt, nullptr);
        if (arriving)
        {
            // Compared exactly, because the agent is set on the target and does not creep towards
            // it.
            EXPECT_EQ(ag->npos[0], 4.25f);
            EXPECT_EQ(ag->npos[2], 1.5f);
            EXPECT_EQ(ag->vel[0], 0.0f);
            EXPECT_EQ(ag->vel[2], 0.0f);
            EXPECT_EQ(ag->desiredSpeed, 0.0f);
            EXPECT_EQ(ag->corridor.GetPathCount(), 1);
            arrived = true;
        }
        else if (slowing)
        {
            // A deceleration of v² / (2d) brings the agent to rest after exactly d, and one step
            // of it is taken off the speed. At v = 3.5 and d = 0.9 that is 0.2269, so 3.2731
            // remains.
            EXPECT_NEAR(ag->desiredSpeed, v - v * v * kDt / (2 * d), 1e-5f) << "frame " << frame;
            slowed = true;
        }
        else if (frame > 0)
        {
            EXPECT_EQ(ag->desiredSpeed, 3.5f) << "frame " << frame;
        }
    }
    EXPECT_TRUE(slowed);
    EXPECT_TRUE(arrived);
    // It stays put afterwards.
    for (int i = 0; i < 10; ++i)
        c.crowd->Update(kDt, nullptr);
    // Still exactly on the target after ten more updates, so arriving is not followed by any
    // drift.
    EXPECT_EQ(c.crowd->GetAgent(agent)->npos[0], 4.25f);
    EXPECT_EQ(c.crowd->GetRemainingDistance(agent), 0.0f);
}

// Separation from one idle neighbour 1.0 beside an agent heading along +x:
// weight factor × 0.7 × (1 − (1 / 1.25)²), the sum capped by desired speed² / length².
TEST(Crowd, SeparationWeighsByPriority)
{
    struct Case
    {
        int neighbourPriority;
        float factor;
    };
    // A neighbour of equal priority counts once, a more important one twice, and a less important
    // one is ignored.
    for (const Case tc : {Case{50, 1.0f}, Case{70, 2.0f}, Case{30, 0.0f}})
    {
        SCOPED_TRACE(tc.neighbourPriority);
        Crowd c = MakeCrowd("crowdroom");
        ASSERT_TRUE(c.crowd);
        const int a = Add(*c.crowd, 1.5f, 5.5f, Params(0.5f, 50, kCrowdObstacleAvoidance));
        // The neighbour stands on the +z side, so the agent should be turned towards -z.
        Add(*c.crowd, 1.5f, 6.5f, Params(0.5f, tc.neighbourPriority, kCrowdObstacleAvoidance));
        ASSERT_TRUE(MoveTo(*c.crowd, a, 4.5f, 5.5f));
        c.crowd->Update(kDt, nullptr);
        const CrowdAgent* ag = c.crowd->GetAgent(a);
        // A factor of 1 gives 0.7 × 0.36 = 0.252 and a factor of 2 gives 0.504.
        const float w = tc.factor * 0.7f * (1.0f - 0.64f);
        const float len2 = 3.5f * 3.5f + w * w;
        // The ratio of squares makes the result a little shorter than the desired speed. For w =
        // 0.252 the scale is 12.25 / 12.3135 = 0.99484, which turns 3.5 into 3.48195. Without any
        // separation the velocity is left as it was.
        const float scale = w > 0 ? 3.5f * 3.5f / len2 : 1.0f;
        EXPECT_NEAR(ag->dvel[0], 3.5f * scale, 1e-5f);
        EXPECT_NEAR(ag->dvel[2], -w * scale, 1e-5f);
        // The less important neighbour is left out of the list altogether, not listed with a
        // weight of 0.
        EXPECT_EQ(ag->neiCount, tc.factor > 0 ? 1 : 0);
    }
}

// Random idle agents in front of one moving agent: its neighbours are those
// with a time to contact in [0, 2], the 8 soonest in order, by a direct scan.
TEST(Crowd, NeighboursAreTheEightSoonestContacts)
{
    // A fixed seed gives the same layouts in each run, so a failure can be repeated.
    std::mt19937 rng(179);
    std::uniform_real_distribution<float> ux(3.0f, 11.0f), uz(3.6f, 6.9f);
    int capped = 0;
    for (int round = 0; round < 5; ++round)
    {
        Crowd c = MakeCrowd("crowdroom");
        ASSERT_TRUE(c.crowd);
        const int self = Add(*c.crowd, 2.0f, 5.5f, Params(0.3f, 50, kCrowdObstacleAvoidance));
        std::vector<int> others;
        // Four crowded rounds and one with only 6 others. The last one cannot reach the limit of
        // 8, so lists with and without a cut are both covered.
        for (int i = 0; i < (round == 4 ? 6 : 24); ++i)
        {
            // Every fifth agent gets priority 10, below the 50 of the moving one, and must not
            // turn up among its neighbours. Places that are off the mesh are dropped by the check
            // that follows.
            const int o = Add(*c.crowd, ux(rng), uz(rng), Params(0.3f, i % 5 == 0 ? 10 : 50, kCrowdObstacleAvoidance));
            if (o >= 0)
                others.push_back(o);
        }
        CrowdAgent* ag = c.crowd->GetEditableAgent(self);
        // The velocity is set by hand, since a new agent stands still and would sweep no area.
        // Over the rounds its z part runs from -0.8 to 0.8, which turns the heading from one side
        // to the other.
        navmath::Set(ag->vel, 3.5f, 0, 0.4f * float(round - 2));
        // Velocity and position are copied because the update changes both, while the expected
        // list has to be built from the values at its start.
        const float vel[3] = {ag->vel[0], 0, ag->vel[2]};
        const float pos[3] = {ag->npos[0], ag->npos[1], ag->npos[2]};
        struct Expect
        {
            int agent;
            float time;
        };
        // Candidates share a grid cell with the swept box; cells are as wide as
        // the widest swept agent, 2 × radius + 2 × |velocity|.
        const float invX = 1.0f / (0.6f + 2 * std::fabs(vel[0]));
        // In round 2 the agent moves straight along x, so cells are 0.6 wide in z. In rounds 0 and
        // 4 they are 0.6 + 1.6 = 2.2.
        const float invZ = 1.0f / (0.6f + 2 * std::fabs(vel[2]));
        const auto cells = [&](float lo, float hi, float inv) {
            return std::make_pair(int(std::floor(lo * inv)), int(std::floor(hi * inv)));
        };
        // The box covers the way of the next two seconds, widened by the radius. From x = 2 at
        // speed 3.5 it runs from 1.7 to 9.3, which with cells 7.6 wide means cells 0 and 1.
        const auto selfX = cells(std::min(pos[0], pos[0] + 2 * vel[0]) - 0.3f,
                                 std::max(pos[0], pos[0] + 2 * vel[0]) + 0.3f, invX);
        const auto selfZ = cells(std::min(pos[2], pos[2] + 2 * vel[2]) - 0.3f,
                                 std::max(pos[2], pos[2] + 2 * vel[2]) + 0.3f, invZ);
        std::vector<Expect> expected;
        for (int o : others)
        {
            const CrowdAgent* other = c.crowd->GetAgent(o);
            // Less important agents are skipped before any distance is worked out.
            if (other->params.priority < 50)
                continue;
            // The others stand still, so their boxes are just position and radius. One that shares
            // no cell with the swept box is not a candidate, however soon its contact would be.
            const auto ox = cells(other->npos[0] - 0.3f, other->npos[0] + 0.3f, invX);
            const auto oz = cells(other->npos[2] - 0.3f, other->npos[2] + 0.3f, invZ);
            if (ox.second < selfX.first || ox.first > selfX.second || oz.second < selfZ.first ||
                oz.first > selfZ.second)
                continue;
            const float dx = other->npos[0] - pos[0], dz = other->npos[2] - pos[2];
            const float dist = std::sqrt(dx * dx + dz * dz);
            const float gap = dist - 0.6f;
            // Time is the gap divided by the closing speed, and that speed is (d · v) / dist. A
            // neighbour 3 units straight ahead at speed 3.5 gives 3 × 2.4 / 10.5 = 0.686 s. One
            // that lies behind gives a negative time and is dropped by the range check, while
            // touching agents count as time 0.
            const float t = gap <= 1e-5f ? 0.0f : dist * gap / (dx * vel[0] + dz * vel[2]);
            if (t >= 0 && t <= 2)
                expected.push_back({o, t});
        }
        // A stable sort keeps agents with equal times, such as several that already touch, in the
        // order in which they were added.
        std::stable_sort(expected.begin(), expected.end(), [](const Expect& x, const Expect& y) { return x.time < y.time; });
        if (expected.size() > 8)
        {
            expected.resize(8);
            ++capped;
        }
        c.crowd->Update(kDt, nullptr);
        // Must stop the test on a mismatch, as the loop below indexes the expected list by this
        // count.
        ASSERT_EQ(ag->neiCount, int(expected.size()));
        for (int k = 0; k < ag->neiCount; ++k)
        {
            // The stored index is a place in the list of active agents and not an agent's own
            // index, so it has to be looked up there.
            EXPECT_EQ(c.crowd->GetActiveAgents()[ag->neis[k].index], expected[size_t(k)].agent) << k;
            EXPECT_NEAR(ag->neis[k].time, expected[size_t(k)].time, 1e-5f) << k;
        }
    }
    // Makes sure that the random layouts tested something: at least one round was cut to 8 and at
    // least one was not.
    EXPECT_GT(capped, 0);
    EXPECT_LT(capped, 5);
}

TEST(Crowd, OneTopologyOptimisationPerFrameForTheLongestWait)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    // Three agents in three corners, each bound for a corner far across the room, which gives them
    // paths of several polygons.
    const int a = Add(*c.crowd, 0.5f, 0.5f);
    const int b = Add(*c.crowd, 0.5f, 11.5f);
    const int d = Add(*c.crowd, 19.5f, 0.5f);
    ASSERT_TRUE(MoveTo(*c.crowd, a, 19.5f, 11.5f));
    ASSERT_TRUE(MoveTo(*c.crowd, b, 19.5f, 0.5f));
    ASSERT_TRUE(MoveTo(*c.crowd, d, 0.5f, 11.5f));
    for (int i = 0; i < 30; ++i)
        c.crowd->Update(kDt, nullptr);
    // Checks that there is a path worth optimising before the waiting times are set by hand.
    for (int i : {a, b, d})
        ASSERT_GT(c.crowd->GetAgent(i)->corridor.GetPathCount(), 2);
    // With 0.1 added the waits become 0.55, 0.45 and 0.3. Only the first is above 0.5, so only
    // that agent is served and starts again from 0.
    c.crowd->GetEditableAgent(a)->topologyOptTime = 0.45f;
    c.crowd->GetEditableAgent(b)->topologyOptTime = 0.35f;
    c.crowd->GetEditableAgent(d)->topologyOptTime = 0.2f;
    c.crowd->Update(0.1f, nullptr);
    EXPECT_EQ(c.crowd->GetAgent(a)->topologyOptTime, 0.0f);
    EXPECT_NEAR(c.crowd->GetAgent(b)->topologyOptTime, 0.45f, 1e-6f);
    EXPECT_NEAR(c.crowd->GetAgent(d)->topologyOptTime, 0.3f, 1e-6f);
    // Now the waits are 0.1, 0.55 and 0.4, and it is the second agent's turn.
    c.crowd->Update(0.1f, nullptr);
    EXPECT_EQ(c.crowd->GetAgent(b)->topologyOptTime, 0.0f);
    EXPECT_NEAR(c.crowd->GetAgent(a)->topologyOptTime, 0.1f, 1e-6f);
    EXPECT_NEAR(c.crowd->GetAgent(d)->topologyOptTime, 0.4f, 1e-6f);
    // Nobody above 0.5 s: nothing is reset.
    c.crowd->Update(0.05f, nullptr);
    EXPECT_NEAR(c.crowd->GetAgent(d)->topologyOptTime, 0.45f, 1e-6f);
}

TEST(Crowd, StoppedAgentKeepsItsPathAndStaysBeforeAConnection)
{
    Crowd c = MakeCrowd("crowdlink", 0.5f);
    ASSERT_TRUE(c.crowd);
    const int agent = Add(*c.crowd, 1.0f, 3.0f, Params(0.3f));
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 8.5f, 3.0f));
    c.crowd->Update(kDt, nullptr);
    const CrowdAgent* ag = c.crowd->GetAgent(agent);
    // A copy, since the corridor's own array is what the next update might change.
    const std::vector<NavMeshPolyRef> path(ag->corridor.GetPath(), ag->corridor.GetPath() + ag->corridor.GetPathCount());
    ASSERT_EQ(path.size(), 3u);
    c.crowd->SetStopped(agent, true);
    c.crowd->Update(kDt, nullptr);
    // Stopping takes away the speed but not the plan: path and target must come through unchanged.
    EXPECT_EQ(ag->desiredSpeed, 0.0f);
    EXPECT_EQ(std::vector<NavMeshPolyRef>(ag->corridor.GetPath(), ag->corridor.GetPath() + ag->corridor.GetPathCount()),
              path);
    EXPECT_NEAR(ag->corridor.GetTarget()[0], 8.5f, 1e-5f);
    // Let it walk up to the connection, then stop it there: it does not cross.
    c.crowd->SetStopped(agent, false);
    for (int i = 0; i < 120 && ag->state == kCrowdAgentWalking; ++i)
        c.crowd->Update(kDt, nullptr);
    c.crowd->SetStopped(agent, true);
    for (int i = 0; i < 120; ++i)
        c.crowd->Update(kDt, nullptr);
    // After four seconds of being stopped the agent is still on the near side, so the stop holds
    // at the connection too.
    EXPECT_LT(ag->npos[0], 4.0f);
    EXPECT_EQ(ag->desiredSpeed, 0.0f);
    // No new request is made. The agent goes on along the path it kept, crosses and reaches the
    // target it was first given.
    c.crowd->SetStopped(agent, false);
    for (int i = 0; i < 240; ++i)
        c.crowd->Update(kDt, nullptr);
    EXPECT_NEAR(ag->npos[0], 8.5f, 1e-4f);
}

TEST(Crowd, ReplacingAfterAMeshChange)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    const int agent = Add(*c.crowd, 1.5f, 1.5f, Params(0.3f));
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 8.5f, 5.5f));  // round the pillar at (5..7, 3..5)
    for (int i = 0; i < 5; ++i)
        c.crowd->Update(kDt, nullptr);
    const CrowdAgent* ag = c.crowd->GetAgent(agent);
    // At least two corners mean that the first one is a bend and not the target, which makes the
    // checks on the shortened path below meaningful.
    ASSERT_GE(ag->cornerCount, 2);
    // Corner and position are copied before the reload, because replacing the agent overwrites
    // both.
    const float oldCorner[3] = {ag->cornerVerts[0], ag->cornerVerts[1], ag->cornerVerts[2]};
    const float oldPos[3] = {ag->npos[0], ag->npos[1], ag->npos[2]};

    // The tile comes back under new references.
    const std::vector<uint8_t> set = ReadNavFixture("crowdroom");
    ASSERT_EQ(c.mesh->ReloadTile(set.data(), set.size(), 0), kNavMeshSuccess);
    // The corridor still holds references into the old tile, and the mesh must reject those.
    EXPECT_FALSE(c.mesh->IsValidPolyRef(ag->corridor.GetFirstPoly()));
    c.crowd->ReplaceAgent(agent);
    EXPECT_TRUE(c.mesh->IsValidPolyRef(ag->corridor.GetFirstPoly()));
    // Usable, but marked for planning again: the path now ends at the old first corner and not at
    // the target that was requested.
    EXPECT_TRUE(ag->corridor.IsValid());
    EXPECT_TRUE(ag->corridor.IsPartial());
    EXPECT_TRUE(ag->corridor.IsStale());
    // Replacing finds new polygons for the agent without moving it.
    EXPECT_NEAR(ag->npos[0], oldPos[0], 1e-5f);
    EXPECT_NEAR(ag->npos[2], oldPos[2], 1e-5f);
    // One corner, the end, towards the old first corner (in plain view of it).
    ASSERT_EQ(ag->cornerCount, 1);
    EXPECT_EQ(ag->cornerFlags[0], kNavMeshStraightPathEnd);
    EXPECT_NEAR(ag->cornerVerts[0], oldCorner[0], 1e-4f);
    EXPECT_NEAR(ag->cornerVerts[2], oldCorner[2], 1e-4f);
    EXPECT_NEAR(ag->corridor.GetTarget()[0], oldCorner[0], 1e-4f);
    EXPECT_EQ(ag->corridor.GetLastPoly(), ag->cornerPolys[0]);
    float at[3];
    // Looked up afresh in the reloaded mesh, so the corner's polygon is compared with a new
    // reference and not with one kept from before.
    EXPECT_EQ(PolyAt(*c.crowd, oldCorner, at), ag->cornerPolys[0]);
    // Starts at 1, as the first polygon was checked above.
    for (int i = 1; i < ag->corridor.GetPathCount(); ++i)
        EXPECT_TRUE(c.mesh->IsValidPolyRef(ag->corridor.GetPath()[i]));

    // With the mesh gone there is nowhere to snap to.
    ASSERT_EQ(c.mesh->RemoveTile(c.mesh->GetTileRef(c.mesh->GetTileAt(0, 0, 0)), nullptr, nullptr), kNavMeshSuccess);
    // Replacing has no polygon to put the agent on. It must then end up idle, without corners and
    // with an invalid corridor, and not hold on to references that lead nowhere.
    c.crowd->ReplaceAgent(agent);
    EXPECT_FALSE(ag->corridor.IsValid());
    EXPECT_EQ(ag->state, kCrowdAgentIdle);
    EXPECT_EQ(ag->cornerCount, 0);
}

TEST(Crowd, MoveRequestsAdjustResetAndRemainingDistance)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    const int agent = Add(*c.crowd, 1.5f, 9.5f, Params(0.3f));
    // There is only agent 0, so index 7 is refused.
    EXPECT_FALSE(c.crowd->RequestMoveTarget(7, 1, nullptr));
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 4.5f, 9.5f));
    const CrowdAgent* ag = c.crowd->GetAgent(agent);
    // The state changes as soon as the request is made, but the request itself stays pending until
    // an update has served it.
    EXPECT_EQ(ag->state, kCrowdAgentWalking);
    EXPECT_TRUE(ag->requestPending);
    c.crowd->Update(kDt, nullptr);
    EXPECT_FALSE(ag->requestPending);
    // In plain view the remaining distance is the straight line.
    EXPECT_NEAR(c.crowd->GetRemainingDistance(agent), navmath::Dist(ag->npos, ag->corridor.GetTarget()), 1e-4f);
    EXPECT_NEAR(ag->corridor.GetTarget()[0], 4.5f, 1e-5f);

    // Adjusting without a request in flight moves the corridor's end at the next update.
    const float moved[3] = {4.5f, 0, 10.5f};
    float at[3];
    // The polygon and the wanted point are passed on; the snapped point in at is not used here.
    ASSERT_TRUE(c.crowd->AdjustMoveTarget(agent, PolyAt(*c.crowd, moved, at), moved));
    EXPECT_TRUE(ag->requestPending);
    c.crowd->Update(kDt, nullptr);
    EXPECT_FALSE(ag->requestPending);
    EXPECT_NEAR(ag->corridor.GetTarget()[2], 10.5f, 1e-5f);

    // Adjusting a request still being searched moves its target along.
    ASSERT_TRUE(MoveTo(*c.crowd, agent, 12.5f, 10.5f));
    const float further[3] = {13.5f, 0, 10.5f};
    // No update lies between the request and this call, so the search for 12.5 cannot have
    // finished and must end at 13.5 instead.
    ASSERT_TRUE(c.crowd->AdjustMoveTarget(agent, PolyAt(*c.crowd, further, at), further));
    for (int i = 0; i < 3; ++i)
        c.crowd->Update(kDt, nullptr);
    EXPECT_NEAR(ag->corridor.GetTarget()[0], 13.5f, 1e-5f);
    EXPECT_EQ(ag->corridor.GetLastPoly(), PolyAt(*c.crowd, further, at));

    // Reset: idle at once, the corridor back on its first polygon.
    ASSERT_TRUE(c.crowd->ResetMoveTarget(agent));
    // All of this holds without an update in between: state, path, remaining distance and desired
    // velocity are cleared by the call itself.
    EXPECT_EQ(ag->state, kCrowdAgentIdle);
    EXPECT_EQ(ag->corridor.GetPathCount(), 1);
    EXPECT_EQ(ag->remainingDistance, -1.0f);
    EXPECT_EQ(ag->dvel[0], 0.0f);
    // A move of an idle agent takes its corridor along.
    const float jump[3] = {2.5f, 0, 10.5f};
    // The agent has no path to follow, so the corridor simply becomes the polygon under the new
    // position.
    c.crowd->MoveAgent(agent, jump);
    EXPECT_NEAR(ag->corridor.GetPos()[0], 2.5f, 1e-5f);
    EXPECT_EQ(ag->corridor.GetFirstPoly(), PolyAt(*c.crowd, jump, at));
    EXPECT_EQ(ag->corridor.GetPathCount(), 1);
}

TEST(Crowd, AvoidanceTypesAndAreaCosts)
{
    Crowd c = MakeCrowd("crowdroom");
    ASSERT_TRUE(c.crowd);
    // One row for each avoidance type: divisions, rings and depth, in the order in which the loop
    // checks them. The two values checked last are the same for all five types.
    const uint8_t expected[5][3] = {{7, 3, 3}, {5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    for (int type = 0; type < 5; ++type)
    {
        const ObstacleAvoidanceParams& p = c.crowd->GetAvoidanceParams(type);
        EXPECT_EQ(p.adaptiveDivs, expected[type][0]);
        EXPECT_EQ(p.adaptiveRings, expected[type][1]);
        EXPECT_EQ(p.adaptiveDepth, expected[type][2]);
        EXPECT_FLOAT_EQ(p.velBias, 0.7f);
        EXPECT_FLOAT_EQ(p.horizTime, 2.0f);
    }
    const int agent = Add(*c.crowd, 1.5f, 1.5f);
    std::vector<float> costs(40);
    // Index i costs i + 1, so a value read back shows which entry it came from: area 31 must read
    // 32.
    for (size_t i = 0; i < costs.size(); ++i)
        costs[i] = 1.0f + float(i);
    c.crowd->SetAgentAreaCosts(agent, costs.data(), 40);
    EXPECT_EQ(c.crowd->GetFilter(agent)->GetAreaCost(31), 32.0f);
    EXPECT_EQ(c.crowd->GetFilter(agent)->GetAreaCost(0), 1.0f);
    // Two entries from index 10 on, 11 and 12, replace areas 0 and 1. Area 2 keeps the 3 of the
    // first call, so a short array changes only the areas it covers.
    c.crowd->SetAgentAreaCosts(agent, costs.data() + 10, 2);
    EXPECT_EQ(c.crowd->GetFilter(agent)->GetAreaCost(1), 12.0f);
    EXPECT_EQ(c.crowd->GetFilter(agent)->GetAreaCost(2), 3.0f);
}

TEST(CrowdJobs, GroupCountsAndRanges)
{
    struct Case
    {
        int workers, active, groups;
    };
    // The rows fit one group for each 50 active agents, at most four groups for each thread with
    // the caller counted, at most 16 in all and at least one. So 2 workers and 1000 agents give
    // min(20, 12, 16) = 12. Without workers there is a single group.
    for (const Case tc : {Case{0, 400, 1}, Case{3, 49, 1}, Case{3, 50, 1}, Case{3, 120, 2}, Case{1, 400, 8},
                          Case{3, 400, 8}, Case{7, 400, 8}, Case{3, 1000, 16}, Case{7, 2000, 16}, Case{2, 1000, 12}})
        EXPECT_EQ(CrowdManager::JobGroupCount(tc.workers, tc.active), tc.groups) << tc.workers << " " << tc.active;
    int begins[16], counts[16];
    // The remainder goes to the last groups. 101 over 3 is 33 with 2 left over, so the last two
    // groups get 34, and each group begins where the one before it ends.
    CrowdManager::JobRanges(101, 3, begins, counts);
    EXPECT_EQ(std::vector<int>(counts, counts + 3), (std::vector<int>{33, 34, 34}));
    EXPECT_EQ(std::vector<int>(begins, begins + 3), (std::vector<int>{0, 33, 67}));
    CrowdManager::JobRanges(400, 8, begins, counts);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(counts[k], 50);
    // Two for each group and 2 left over, again given to the last two.
    CrowdManager::JobRanges(10, 4, begins, counts);
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{2, 2, 3, 3}));
}

namespace
{
struct CrowdRun
{
    std::vector<float> state;  // positions and velocities of every agent after each 50 frames
    // The largest number of groups seen in any one update.
    int groups = 0;
};

// 400 agents in the hall, each given a new target from one seeded sequence
// whenever it has arrived, for 600 frames.
CrowdRun RunHall(int workers, int frames)
{
    CrowdRun run;
    // Declared before the crowd so that it outlives it, because the crowd holds a pointer to the
    // scheduler.
    JobScheduler scheduler(workers, JobScheduler::kDefaultGroupCount, -1);
    Crowd c = MakeCrowd("crowdhall", 0.4f, &scheduler);
    if (!c.crowd)
        return run;
    // The seed is the same for every worker count. Draws are made in the order in which agents
    // arrive, so once two runs differ they also draw different targets and the difference grows.
    std::mt19937 rng(400);
    std::uniform_real_distribution<float> u(0.6f, 39.4f);
    // A random point may lie off the mesh, so up to 16 are tried. If none will do, the agent keeps
    // what it has and is looked at again in a later frame.
    const auto target = [&](int agent) {
        for (int tries = 0; tries < 16; ++tries)
            if (MoveTo(*c.crowd, agent, u(rng), u(rng)))
                return;
    };
    std::vector<int> agents;
    while (agents.size() < 400)
    {
        // The parameters follow from the number of agents placed so far, not from the number of
        // tries, so rejected positions do not upset the mix. Radii alternate between 0.3 and 0.4,
        // the maximum the crowd was set up with, and priorities go through 0, 20 and 40.
        CrowdAgentParams p = Params(0.3f + 0.1f * float(agents.size() % 2), int(agents.size() % 3) * 20);
        p.avoidanceType = uint8_t(agents.size() % 5);
        const int agent = Add(*c.crowd, u(rng), u(rng), p);
        if (agent < 0)
            continue;
        agents.push_back(agent);
        target(agent);
    }
    for (int frame = 1; frame <= frames; ++frame)
    {
        c.crowd->Update(kDt, nullptr);
        run.groups = std::max(run.groups, c.crowd->GetLastJobGroupCount());
        for (int agent : agents)
        {
            const CrowdAgent* ag = c.crowd->GetAgent(agent);
            // The lower bound leaves out agents at -1, which have no distance yet and so have not
            // arrived.
            if (ag->remainingDistance >= 0 && ag->remainingDistance < 0.1f)
                target(agent);
        }
        if (frame % 50 == 0)
            for (int agent : agents)
            {
                const CrowdAgent* ag = c.crowd->GetAgent(agent);
                run.state.insert(run.state.end(), ag->npos, ag->npos + 3);
                run.state.insert(run.state.end(), ag->vel, ag->vel + 3);
            }
    }
    return run;
}
}  // namespace

TEST(CrowdStress, ThreadedUpdatesEqualTheSerialOne)
{
    const CrowdRun serial = RunHall(0, 600);
    // Twelve snapshots of 400 agents with six floats each. A crowd that failed to set up would
    // leave the list empty, and two empty lists would compare as equal.
    ASSERT_EQ(serial.state.size(), 12u * 400u * 6u);
    EXPECT_EQ(serial.groups, 1);
    for (int workers : {1, 3, 7})
    {
        SCOPED_TRACE(workers);
        const CrowdRun threaded = RunHall(workers, 600);
        // 400 agents at 50 to a group make 8, whatever the number of workers. This also shows that
        // the work really was split.
        EXPECT_EQ(threaded.groups, 8);
        ASSERT_EQ(threaded.state.size(), serial.state.size());
        // The size stands for no difference and also ends the search at the first one found.
        size_t firstDiff = serial.state.size();
        // The floats are compared bit for bit, as even the smallest rounding difference would mean
        // that the result depends on the threads. An index divided by 2400 gives the snapshot, and
        // the remainder divided by 6 gives the agent.
        for (size_t i = 0; i < serial.state.size() && firstDiff == serial.state.size(); ++i)
            if (std::memcmp(&serial.state[i], &threaded.state[i], sizeof(float)) != 0)
                firstDiff = i;
        EXPECT_EQ(firstDiff, serial.state.size()) << "first difference at value " << firstDiff;
    }
}

// The path queue: slots and ids, the shared iteration budget, keep-alive,
// and results equal to a search run straight through on its own query.
#include <gtest/gtest.h>

#include "Runtime/Navigation/Core/PathQueue.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

namespace
{
// Iterations a search takes when run one at a time.
int IterationsOf(NavMeshQuery& q, NavMeshPolyRef a, NavMeshPolyRef b, const float* pa, const float* pb)
{
    NavMeshStatus s = q.InitSlicedFindPath(a, b, pa, pb, NavMeshQueryFilter());
    int total = 0;
    while (NavMeshStatusInProgress(s))
    {
        int done = 0;
        s = q.UpdateSlicedFindPath(1, &done);
        total += done;
    }
    return total;
}
}  // namespace

TEST(PathQueue, SlotsIdsAndUnknownIds)
{
    Fixture grid = Open("grid");
    PathQueue queue;
    ASSERT_TRUE(queue.Init(grid.mesh.get()));
    const float a[3] = {0.5f, 0, 0.5f}, b[3] = {9.5f, 0, 9.5f};
    const NavMeshPolyRef ra = Nearest(*grid.query, a), rb = Nearest(*grid.query, b);
    for (uint32_t i = 1; i <= 8; ++i)
        EXPECT_EQ(queue.Request(ra, rb, a, b, NavMeshQueryFilter()), i);
    EXPECT_EQ(queue.Request(ra, rb, a, b, NavMeshQueryFilter()), 0u);
    EXPECT_EQ(queue.GetRequestStatus(3), kNavMeshInProgress);
    EXPECT_EQ(queue.GetRequestStatus(9), 0x80000000u);
    EXPECT_EQ(queue.GetRequestStatus(0), 0x80000000u);
    int n = 0;
    EXPECT_EQ(queue.GetPathResult(42, nullptr, &n, 0, nullptr), 0x80000000u);

    // Taking a result frees its slot; ids go on counting and skip 0.
    NavMeshPolyRef path[256];
    uint32_t version = 7;
    EXPECT_EQ(queue.GetPathResult(2, path, &n, 256, &version), kNavMeshInProgress);
    EXPECT_EQ(queue.GetRequestStatus(2), 0x80000000u);
    queue.SetNextIdForTesting(0xFFFFFFFFu);
    EXPECT_EQ(queue.Request(ra, rb, a, b, NavMeshQueryFilter()), 0xFFFFFFFFu);
    queue.GetPathResult(0xFFFFFFFFu, path, &n, 256, &version);
    // 1 is still held: the next free id follows.
    EXPECT_EQ(queue.Request(ra, rb, a, b, NavMeshQueryFilter()), 2u);
}

TEST(PathQueue, BudgetResumesInsideTheSlotAndResultsMatch)
{
    Fixture grid = Open("grid");
    NavMeshQuery& q = *grid.query;
    const float a[3] = {0.5f, 0, 0.5f}, b[3] = {9.5f, 0, 9.5f}, c[3] = {0.5f, 0, 9.5f};
    const NavMeshPolyRef ra = Nearest(q, a), rb = Nearest(q, b), rc = Nearest(q, c);
    const int first = IterationsOf(q, ra, rb, a, b);
    const int second = IterationsOf(q, rb, rc, b, c);
    ASSERT_GT(first, 10);
    const PathResult direct1 = FindPath(q, ra, rb, a, b);
    const PathResult direct2 = FindPath(q, rb, rc, b, c);

    PathQueue queue;
    ASSERT_TRUE(queue.Init(grid.mesh.get()));
    const uint32_t id1 = queue.Request(ra, rb, a, b, NavMeshQueryFilter());
    const uint32_t id2 = queue.Request(rb, rc, b, c, NavMeshQueryFilter());
    // One iteration per update: the first search holds the head until done,
    // the second does not start before.
    for (int i = 1; i < first; ++i)
        queue.Update(1);
    EXPECT_EQ(queue.GetRequestStatus(id1), kNavMeshInProgress);
    queue.Update(1);
    EXPECT_EQ(queue.GetRequestStatus(id1), kNavMeshSuccess);
    for (int i = 0; i < second; ++i)
        queue.Update(1);
    // The update that passes the finished first slot spends nothing on it.
    EXPECT_EQ(queue.GetRequestStatus(id2), kNavMeshSuccess);

    NavMeshPolyRef path[256];
    int n = 0;
    uint32_t version = 0;
    ASSERT_EQ(queue.GetPathResult(id1, path, &n, 256, &version), kNavMeshSuccess);
    EXPECT_EQ(std::vector<NavMeshPolyRef>(path, path + n), direct1.path);
    EXPECT_EQ(version, grid.mesh->GetChangeCount());
    ASSERT_EQ(queue.GetPathResult(id2, path, &n, 4, &version), kNavMeshSuccess | kNavMeshBufferTooSmall);
    EXPECT_EQ(std::vector<NavMeshPolyRef>(path, path + n),
              std::vector<NavMeshPolyRef>(direct2.path.begin(), direct2.path.begin() + 4));

    // A failing search (no start polygon) finishes at once.
    const uint32_t bad = queue.Request(0, rb, a, b, NavMeshQueryFilter());
    queue.Update(100);
    EXPECT_TRUE(NavMeshStatusFailed(queue.GetRequestStatus(bad)));
    EXPECT_NE(queue.GetRequestStatus(bad), 0x80000000u);
}

TEST(PathQueue, UncollectedResultsAreFreedAndInvalidationZeroesTheVersion)
{
    Fixture grid = Open("grid");
    NavMeshQuery& q = *grid.query;
    const float a[3] = {0.5f, 0, 0.5f}, b[3] = {9.5f, 0, 9.5f};
    const NavMeshPolyRef ra = Nearest(q, a), rb = Nearest(q, b);
    PathQueue queue;
    ASSERT_TRUE(queue.Init(grid.mesh.get()));
    const uint32_t id = queue.Request(ra, rb, a, b, NavMeshQueryFilter());
    queue.Update(10000);
    ASSERT_EQ(queue.GetRequestStatus(id), kNavMeshSuccess);
    queue.Update(10000);
    queue.Update(10000);
    EXPECT_EQ(queue.GetRequestStatus(id), kNavMeshSuccess);  // two further updates: still held
    queue.Update(10000);
    EXPECT_EQ(queue.GetRequestStatus(id), 0x80000000u);

    const uint32_t running = queue.Request(ra, rb, a, b, NavMeshQueryFilter());
    queue.Update(3);
    ASSERT_EQ(queue.GetRequestStatus(running), kNavMeshInProgress);
    queue.InvalidateVersion(running);
    queue.Update(10000);
    NavMeshPolyRef path[256];
    int n = 0;
    uint32_t version = 99;
    ASSERT_EQ(queue.GetPathResult(running, path, &n, 256, &version), kNavMeshSuccess);
    EXPECT_EQ(version, 0u);
    EXPECT_GT(n, 0);
    // Invalidating a finished one changes nothing.
    const uint32_t done = queue.Request(ra, rb, a, b, NavMeshQueryFilter());
    queue.Update(10000);
    queue.InvalidateVersion(done);
    ASSERT_EQ(queue.GetPathResult(done, path, &n, 256, &version), kNavMeshSuccess);
    EXPECT_EQ(version, grid.mesh->GetChangeCount());
}

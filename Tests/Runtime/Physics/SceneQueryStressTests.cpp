// Segment batches on four worker jobs while the main thread moves bodies
// and steps the scene: run under ThreadSanitizer (./test.sh --tsan), the
// scene lock must leave no race between the batches' scene reads and the
// main thread's writes.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
// Four BatchJob records share one stop flag and otherwise keep their own buffers and counters, so
// what the jobs contend for is the scene itself. The test lays a 6 by 4 grid of bodies above a row
// of static boxes, starts RunBatches on the workers, runs 200 frames and then raises the flag. The
// counters are plain integers, so they may be read only after WaitForGroup returns.
class SceneQueryStress : public PhysicsWorldTest
{
};

struct BatchJob
{
    std::vector<RaycastSegment> segments;
    std::vector<RaycastSegmentHit> hits;
    std::atomic<bool>* stop = nullptr;
    int batches = 0;
    int hitCount = 0;
};

int32_t RunBatches(void* userData)
{
    auto& job = *static_cast<BatchJob*>(userData);
    // The second condition makes a job that starts after the flag is raised still run one batch,
    // so the batch count below cannot stay 0 through late scheduling.
    while (!job.stop->load(std::memory_order_acquire) || job.batches == 0)
    {
        job.hitCount += GetRaycastModule()->IntersectSegments(job.segments.data(), int(job.segments.size()),
                                                              job.hits.data(), -1, false);
        ++job.batches;
    }
    return 0;
}
}  // namespace

TEST_F(SceneQueryStress, BatchesOnWorkersWhileBodiesMove)
{
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 24; ++i)
    {
        Vorna::GameObject* object = MakeObject("body", Vector3f(float(i % 6), 0, float(i / 6)));
        bodies.push_back(AddBody(*object, 1, false, 0, true));
        AddBox(*object, Vector3f(0.5f, 0.5f, 0.5f));
    }
    for (int i = 0; i < 8; ++i)
        AddBox(*MakeObject("static", Vector3f(float(i), -2, 0)));

    std::atomic<bool> stop{false};
    std::vector<BatchJob> jobs(4);
    for (int j = 0; j < 4; ++j)
    {
        for (int s = 0; s < 64; ++s)
        {
            // Segments run down the grid's columns: s = 7 and j = 1 give x = 2, z = 3. Those at z
            // = 0 also cross the static row at y = -2.
            const float x = float((s + j) % 6), z = float(s % 4);
            jobs[j].segments.push_back({s, Vector3f(x, 5, z), Vector3f(x, -5, z)});
        }
        jobs[j].hits.resize(jobs[j].segments.size());
        jobs[j].stop = &stop;
    }
    JobScheduler scheduler(4, 2, -1);
    const int group = scheduler.BeginGroup(4);
    ASSERT_GE(group, 0);
    for (BatchJob& job : jobs)
        ASSERT_TRUE(scheduler.SubmitJob(group, &RunBatches, &job, nullptr));

    for (int frame = 0; frame < 200; ++frame)
    {
        // The offset reaches at most 0.09, less than a box's half width of 0.25, so the target
        // positions stay under the segments.
        for (size_t b = 0; b < bodies.size(); ++b)
            bodies[b]->MovePosition(Vector3f(float(b % 6) + 0.01f * float(frame % 10), 0, float(b / 6)));
        FixedSteps(1);
        bodies[frame % bodies.size()]->SetPosition(Vector3f(float(frame % 6), 0.1f, 1));
    }
    stop.store(true, std::memory_order_release);
    scheduler.WaitForGroup(group);
    for (const BatchJob& job : jobs)
    {
        EXPECT_GT(job.batches, 0);
        EXPECT_GT(job.hitCount, 0);
    }
}

// Jobs.Tiny10k: 10,000 jobs of about a microsecond each in one group,
// scheduled and waited for; against tbb::parallel_for over the same work with
// the same number of threads (the workers plus the waiting caller).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "Runtime/Core/Jobs/JobScheduler.h"

namespace
{
constexpr int kJobs = 10000;
constexpr int kSpinIterations = 600;  // about a microsecond of dependent arithmetic

// The work of one job: a dependent chain the compiler cannot fold.
int32_t TinyWork(uint32_t seed)
{
    uint32_t value = seed;
    for (int i = 0; i < kSpinIterations; ++i)
        value = value * 1664525u + 1013904223u;
    return int32_t(value);
}

struct JobInput
{
    uint32_t seed;
};

int32_t TinyJob(void* data)
{
    return TinyWork(static_cast<JobInput*>(data)->seed);
}

// Both sides get as many threads as the process has processors to run on:
// under taskset TBB sizes itself to the affinity mask as well.
int WorkerCount()
{
    return JobSchedulerWorkerCountFor(JobSchedulerProcessorCount());
}

void JobsTinyVorna(benchmark::State& state)
{
    JobScheduler scheduler(WorkerCount(), JobScheduler::kDefaultGroupCount, -1);
    std::vector<JobInput> inputs(kJobs);
    std::vector<int32_t> results(kJobs);
    for (int i = 0; i < kJobs; ++i)
        inputs[size_t(i)].seed = uint32_t(i);
    for (auto _ : state)
    {
        const int group = scheduler.BeginGroup(kJobs);
        for (int i = 0; i < kJobs; ++i)
            scheduler.SubmitJob(group, TinyJob, &inputs[size_t(i)], &results[size_t(i)]);
        scheduler.WaitForGroup(group);
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
    state.counters["threads"] = WorkerCount() + 1;
}

void JobsTinyTbb(benchmark::State& state)
{
    tbb::task_arena arena(WorkerCount() + 1);
    std::vector<int32_t> results(kJobs);
    for (auto _ : state)
    {
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, kJobs), [&](const tbb::blocked_range<int>& range) {
                for (int i = range.begin(); i != range.end(); ++i)
                    results[size_t(i)] = TinyWork(uint32_t(i));
            });
        });
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
    state.counters["threads"] = WorkerCount() + 1;
}
}  // namespace

BENCHMARK(JobsTinyVorna)->Name("Jobs.Tiny10k/vorna")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(JobsTinyTbb)->Name("Jobs.Tiny10k/tbb")->UseRealTime()->Unit(benchmark::kMillisecond);

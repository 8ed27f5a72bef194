// ObjectIds.Lookup1M and ObjectIds.InsertErase1M: the instance-id map against
// std::unordered_map<int, Object*> holding the same ids and objects.
//   Lookup1M       1,000,000 registered ids (the run-time sequence -12, -14,
//                  ...), looked up in a fixed random order, each lookup
//                  waiting for the one before (Lookup1MUnchained: not).
//   InsertErase1M  a fresh map per iteration (131,072 buckets, as the
//                  registry starts), 1,000,000 inserts, then 1,000,000 erases.
// The maps store object addresses without touching the objects, so the
// values are distinct 16-byte-aligned stand-ins.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

namespace
{
constexpr int kObjects = 1000000;
constexpr size_t kQueries = size_t(1) << 20;  // a power of two: the index wraps with a mask

using StdMap = std::unordered_map<int, Object*>;

// The engine's allocators, installed as the player's start-up does, so that
// both maps allocate the way they do in the engine (global new included).
void InstallEngineAllocators()
{
    [[maybe_unused]] static const bool installed = [] {
        SetCurrentThreadAsMainThread();
        ThreadInitializeTempAllocator(0);
        return true;
    }();
}

int32_t IdOf(int index)
{
    return -12 - 2 * index;
}

Object* ObjectOf(int32_t id)
{
    return reinterpret_cast<Object*>(uintptr_t(uint32_t(id)) * 16);
}

const std::vector<int32_t>& Queries()
{
    static const std::vector<int32_t> queries = [] {
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> pick(0, kObjects - 1);
        std::vector<int32_t> ids(kQueries);
        for (int32_t& id : ids)
            id = IdOf(pick(random));
        return ids;
    }();
    return queries;
}

void Insert(InstanceIdMap& map, int32_t id)
{
    map.Insert(id, ObjectOf(id));
}
void Insert(StdMap& map, int32_t id)
{
    map.emplace(id, ObjectOf(id));
}
void Erase(InstanceIdMap& map, int32_t id)
{
    map.Erase(id);
}
void Erase(StdMap& map, int32_t id)
{
    map.erase(id);
}
Object* Find(const InstanceIdMap& map, int32_t id)
{
    return map.Find(id);
}
Object* Find(const StdMap& map, int32_t id)
{
    const auto found = map.find(id);
    return found != map.end() ? found->second : nullptr;
}

template <class Map>
const Map& FilledMap()
{
    static const Map* map = [] {
        Map* filled = new Map(kInstanceIdMapInitialBuckets);
        for (int i = 0; i < kObjects; ++i)
            Insert(*filled, IdOf(i));
        return filled;
    }();
    return *map;
}

// Chained: the next query waits for this lookup's answer, as an engine
// resolving a reference waits before it uses the object; this measures the
// latency of one lookup. Unchained: the queries are independent, so the CPU
// overlaps many lookups' cache misses; this measures throughput.
template <class Map, bool kChained>
void Lookup1M(benchmark::State& state)
{
    InstallEngineAllocators();
    const Map& map = FilledMap<Map>();
    const std::vector<int32_t>& queries = Queries();
    size_t next = 0;
    for (auto _ : state)
    {
        Object* object = Find(map, queries[next]);
        benchmark::DoNotOptimize(object);
        // Objects are 16-byte aligned: the added bit is always 0.
        next = (next + 1 + (kChained ? reinterpret_cast<uintptr_t>(object) & 1 : 0)) & (kQueries - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

template <class Map>
void InsertErase1M(benchmark::State& state)
{
    InstallEngineAllocators();
    for (auto _ : state)
    {
        Map map(kInstanceIdMapInitialBuckets);
        for (int i = 0; i < kObjects; ++i)
            Insert(map, IdOf(i));
        for (int i = 0; i < kObjects; ++i)
            Erase(map, IdOf(i));
        benchmark::DoNotOptimize(&map);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * 2);
}
}  // namespace

BENCHMARK(Lookup1M<InstanceIdMap, true>)->Name("ObjectIds.Lookup1M/vorna");
BENCHMARK(Lookup1M<StdMap, true>)->Name("ObjectIds.Lookup1M/std");
BENCHMARK(Lookup1M<InstanceIdMap, false>)->Name("ObjectIds.Lookup1MUnchained/vorna");
BENCHMARK(Lookup1M<StdMap, false>)->Name("ObjectIds.Lookup1MUnchained/std");
BENCHMARK(InsertErase1M<InstanceIdMap>)->Name("ObjectIds.InsertErase1M/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(InsertErase1M<StdMap>)->Name("ObjectIds.InsertErase1M/std")->Unit(benchmark::kMillisecond);

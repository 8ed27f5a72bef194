// Instantiate.Hierarchy1k: cloning a hierarchy of 1,000 game objects, each
// with its transform (vorna: InstantiateObject, which writes every object,
// reads it into a fresh one, remaps its references and wakes the copies),
// against copying the same objects' serialized bytes with memcpy twice,
// once for the write and once for the read (memcpy): a lower bound that
// makes no objects at all. The copies are destroyed outside the timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Benchmarks/Scene/SceneBenchmarkSupport.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Scene/CloneObject.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"

namespace
{
constexpr int kGameObjects = 1000;
constexpr int kChildrenPerNode = 4;

struct Hierarchy
{
    Vorna::GameObject* root = nullptr;
    std::vector<Object*> objects;  // every game object and transform
};

Vorna::GameObject* MakeNode(int index)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("Node");
    Transform* transform = NewObject<Transform>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*transform);
    gameObject->AttachComponent(*transform);
    gameObject->Activate();
    transform->SetLocalPosition(Vector3f(float(index % 7), float(index % 5), float(index % 3)));
    return gameObject;
}

// A tree of four children per node, filled breadth first.
const Hierarchy& Source()
{
    static const Hierarchy hierarchy = [] {
        StartSceneBenchmarkEngine();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        Hierarchy made;
        std::vector<Vorna::GameObject*> nodes;
        for (int i = 0; i < kGameObjects; ++i)
        {
            Vorna::GameObject* node = MakeNode(i);
            if (i > 0)
                node->GetTransform()->SetParent(nodes[size_t((i - 1) / kChildrenPerNode)]->GetTransform(), 0);
            nodes.push_back(node);
            made.objects.push_back(node);
            made.objects.push_back(node->GetTransform());
        }
        made.root = nodes[0];
        return made;
    }();
    return hierarchy;
}

void InstantiateVorna(benchmark::State& state)
{
    const Hierarchy& source = Source();
    for (auto _ : state)
    {
        auto* copy = static_cast<Vorna::GameObject*>(
            InstantiateObject(*source.root, Vector3f(1.0f, 2.0f, 3.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)));
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        DestroyGameObjectHierarchy(*copy);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.objects.size()));
}

void InstantiateMemcpy(benchmark::State& state)
{
    const Hierarchy& source = Source();
    std::vector<dynamic_array<uint8_t>> bytes(source.objects.size());
    size_t largest = 0;
    for (size_t i = 0; i < source.objects.size(); ++i)
    {
        MemoryCacheWriter cacher(bytes[i]);
        BinaryWriteTransfer transfer(kPerformWholeObjectCopy);
        transfer.GetCachedWriter().InitWrite(cacher);
        source.objects[i]->TransferWrite(transfer);
        transfer.GetCachedWriter().CompleteWriting();
        largest = std::max(largest, bytes[i].size());
    }
    std::vector<uint8_t> written(largest);
    std::vector<std::vector<uint8_t>> read(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        read[i].resize(bytes[i].size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            std::memcpy(written.data(), bytes[i].data(), bytes[i].size());
            benchmark::ClobberMemory();
            std::memcpy(read[i].data(), written.data(), bytes[i].size());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.objects.size()));
}
}  // namespace

BENCHMARK(InstantiateVorna)->Name("Instantiate.Hierarchy1k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(InstantiateMemcpy)->Name("Instantiate.Hierarchy1k/memcpy")->Unit(benchmark::kMicrosecond);
